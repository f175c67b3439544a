#pragma once
// The way back of a VR scene that has no controller of its own (a plain
// room): shows the VR back button when the scene starts, and on its click
// leaves as every VR scene does: fade out, stop the audio, take the back
// button away, BackToMono (the countdown of the mixed setting), then load
// the AR scene.
#include <string>

#include "platform/scene_object.h"

namespace bookar {

class VrSceneExit : public Component {
 public:
  std::string arScene;  // the scene to return to
  bool showBackButtonOnStart = true;

  // Bindable: the back button's action. A second request while leaving is ignored.
  void Back();
  bool leaving() const { return leaving_; }

 protected:
  void OnStart() override;

 private:
  void AfterFadeOut();
  bool leaving_ = false;
};

}  // namespace bookar
