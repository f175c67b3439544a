/*
 * OnStart launches one routine that takes the data files one after another: build both paths,
 * check the name and folders, read the packaged file through a request, write it out. A failure
 * goes through Fail and ends the routine, so the next scene loads only when every listed file is
 * in place. Files from an earlier run are written again, not skipped.
 */
#include "shell/split_binary_manager.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services/device.h"
#include "platform/services/file_requests.h"
#include "platform/services/locate.h"
#include "platform/services/ui.h"
#include "platform/task_result.h"

namespace bookar {

namespace fs = std::filesystem;

namespace {

const char* const kExtensions[] = {".dat", ".xml"};

// The same relative path serves both ends of a copy: "cover" with ".dat" gives
// "TrackerData/cover.dat" under the package and under the persistent folder.
std::string RelativePath(const std::string& name, const char* extension) {
  return Cat(kTrackerDataFolder, "/", name, extension);
}

// Writes beside the destination and renames over it, so a failed write
// leaves the copy of an earlier run as it was.
TaskOutcome WriteFile(const fs::path& destination, const std::vector<std::uint8_t>& data) {
  // The suffix goes after the full name, as in "cover.dat.part", so the two files of one data set
  // have separate partial files. Staying in the same folder keeps the rename within one file
  // system.
  fs::path part = destination;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer and can itself fail, so the stream is tested only afterwards;
    // that one test covers opening, writing and flushing.
    out.close();
    if (!out) {
      // The message is built before the clean-up because removing the file may change errno.
      TaskOutcome failed = TaskOutcome::Failure(Cat("cannot write ", part.string(), ": ", std::strerror(errno)));
      std::error_code ec;
      fs::remove(part, ec);
      return failed;
    }
  }
  std::error_code ec;
  fs::rename(part, destination, ec);
  if (ec) {
    // The text is taken from ec first, since the remove below reuses ec and overwrites the reason
    // for the failed rename.
    TaskOutcome failed = TaskOutcome::Failure(Cat("cannot replace ", destination.string(), ": ", ec.message()));
    fs::remove(part, ec);
    return failed;
  }
  return TaskOutcome::Success();
}

}  // namespace

// Accepts "cover" or "cover.v2" and rejects "", "..", "a/b" and "a\b", so a name cannot lead out
// of the data folder.
bool SplitBinaryManager::IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 is needed to include the zero character; without it the string would end
  // before it.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void SplitBinaryManager::OnStart() { StartRoutine(Copy()); }

// The log gets all three lines even when some labels are not assigned in the scene.
void SplitBinaryManager::Fail(const std::string& source, const std::string& destination, const std::string& error) {
  std::string uri = "uri: " + source, target = "targetFilePath: " + destination, why = "error: " + error;
  if (Text* t = uriText.get()) t->text = uri;
  if (Text* t = targetFilePathText.get()) t->text = target;
  if (Text* t = errorText.get()) t->text = why;
  Log::Error(uri);
  Log::Error(target);
  Log::Error(why);
}

Routine SplitBinaryManager::Copy() {
  IApplication* app = Service<IApplication>();
  std::string persistent = app ? app->persistentDataPath() : std::string();
  std::string package = app ? app->streamingAssetsPath() : std::string();
  Log::Info("Application Persistent Data Path: " + persistent);
  Log::Info("ANDROID");
  // Each name's ".dat", then its ".xml", one request at a time; a copy that
  // fails ends the routine there.
  std::vector<std::string> names = dataFileName;
  // The loop walks a copy kept in the routine's frame, so a change to dataFileName during a wait
  // cannot invalidate it.
  for (const std::string& name : names)
    for (const char* ext : kExtensions) {
      std::string relative = RelativePath(name, ext);
      std::string source = package + "/" + relative;
      std::string destination = persistent + "/" + relative;
      // Checked before a folder is created or a file requested. The paths above are built first
      // only so that Fail can show them.
      if (!IsPlainName(name)) {
        Fail(source, destination, Cat("the data-set name '", name, "' is not a plain file name"));
        co_return;
      }
      // Without an application service both roots are empty strings, and the paths would then
      // start at the root of the file system.
      if (persistent.empty() || package.empty()) {
        Fail(source, destination, persistent.empty() ? "the app has no persistent data folder" : "the app has no packaged data folder");
        co_return;
      }
      std::error_code ec;
      fs::path folder = fs::path(destination).parent_path();
      // A folder that already exists is not an error here, so later files and later runs pass
      // straight through.
      fs::create_directories(folder, ec);
      if (ec) {
        Fail(source, destination, Cat("cannot create the folder ", folder.string(), ": ", ec.message()));
        co_return;
      }
      IFileRequests* files = Service<IFileRequests>();
      if (!files) {
        Fail(source, destination, "the app cannot read its packaged files");
        co_return;
      }
      std::shared_ptr<const FileRequest> request = files->Get(source);
      const FileRequest* r = request.get();  // the frame's `request` keeps it alive
      co_await WaitUntil([r] { return r->isDone; });
      // The request is finished at this point but may have failed, so its error is read before its
      // data is written anywhere.
      if (!request->error.empty()) {
        Fail(source, destination, request->error);
        co_return;
      }
      if (TaskOutcome written = WriteFile(destination, request->data); !written) {
        Fail(source, destination, written.ErrorText());
        co_return;
      }
    }
  // An empty dataFileName skips the loop and comes straight here, so the scene loads with nothing
  // copied.
  if (sceneName.empty()) {
    Log::Error(Cat("SplitBinaryManager on ", gameObject().Path(), ": every file is copied, but there is no sceneName to load."));
    co_return;
  }
  Engine::Get().scenes().LoadScene(sceneName);
}

}  // namespace bookar
