#pragma once
// Copies the pages' tracker data out of the app package into the app's
// writable folder, where file-based code can open them, then loads the
// next scene. A failed copy stops there and is shown on three labels.
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/scene_object.h"

namespace bookar {

class Text;

// The folder of tracker data, in the package and in the persistent folder.
inline constexpr const char* kTrackerDataFolder = "TrackerData";

class SplitBinaryManager : public Component {
 public:
  std::vector<std::string> dataFileName;
  std::string sceneName;
  Ref<Text> uriText, targetFilePathText, errorText;

  // A data-set name is a plain file name: no folder parts, not "." or "..".
  static bool IsPlainName(const std::string& name);

 protected:
  void OnStart() override;

 private:
  Routine Copy();
  void Fail(const std::string& source, const std::string& destination, const std::string& error);
};

}  // namespace bookar
