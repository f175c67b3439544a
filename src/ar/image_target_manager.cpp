/*
 * Turns the tracker's answer for each frame into found and lost calls on the scene's image
 * targets. At the start the manager maps the usable targets by name, starts the tracker, hands it
 * their data sets and starts the camera. From then on TrackingStep compares the reported name with
 * currentlyTargeted and calls a target only when that changes. ExtendedTrackableEventHandler
 * passes these calls on as events, which drive the page's ExperienceControl.
 */
#include "ar/image_target_manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ar/experience_control.h"
#include "platform/engine.h"
#include "platform/services/locate.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/device.h"
#include "platform/services/file_requests.h"
#include "platform/services/permissions.h"
#include "platform/services/rendering.h"

namespace bookar {

namespace {
// True for an empty string too. The unsigned char parameter matters because std::isspace is
// undefined for negative char values.
bool Blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}
}  // namespace

// ---- ExtendedTrackableEventHandler ------------------------------------------------

void ExtendedTrackableEventHandler::OnStart() {
  // The target's preview picture is for authoring only.
  if (auto* r = GetComponent<Renderer>()) r->SetEnabled(false);
}

void ExtendedTrackableEventHandler::OnTrackSuccess(const std::string& id, const std::string& name,
                                                   const Matrix4& poseMatrix) {
  // The base class does its part first, so listeners to the event run after it.
  ImageTargetBehaviour::OnTrackSuccess(id, name, poseMatrix);
  TrackingFound.Raise();
}

void ExtendedTrackableEventHandler::OnTrackFail() { TrackingLost.Raise(); }

// ---- ImageTargetManager ----------------------------------------------------------------

void ImageTargetManager::OnCreate() {
  // An empty entry still uses up its number: in a list of A, empty, C the control C gets 2.
  for (std::size_t i = 0; i < experiences.size(); ++i)
    if (auto* c = experiences[i].get()) c->experienceNumber = static_cast<int>(i);
  Init();
  std::vector<PermissionStatus> answers;
  if (IPermissions* p = Service<IPermissions>())
    answers = p->Request({"android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.CAMERA"});
  // The size is tested first, because without a permission service the list is empty and must not
  // be indexed. The result is only logged; start-up goes on either way.
  bool all = answers.size() == 2 && answers[0] == PermissionStatus::Granted && answers[1] == PermissionStatus::Granted;
  Log::Info(all ? "We have all the permissions!" : "Some permission(s) are not granted...");
  cameraBackgroundBehaviour = Engine::Get().scenes().FindComponent<CameraBackgroundBehaviour>();
  if (!cameraBackgroundBehaviour) Log::Error("Can't find CameraBackgroundBehaviour.");
}

void ImageTargetManager::OnStart() {
  Engine::Get().SetVSyncCount(0);
  Engine::Get().SetTargetFrameRate(60);

  imageTrackablesMap.clear();
  for (ImageTargetBehaviour* t : Engine::Get().scenes().FindComponents<ImageTargetBehaviour>()) {
    // A target left out here is unknown to TrackingStep, which treats its name as no target.
    if (!t->isActiveAndEnabled() || Blank(t->targetName)) continue;
    // Content validation rejects duplicate names; keep the first if one slips through.
    imageTrackablesMap.emplace(t->targetName, t);
  }
  if (IArTracking* ar = ArTracking()) ar->StartTracker(kImageTracker);
  AddTrackerData();
  StartCamera();
  // Every page starts lost.
  std::vector<Ref<ImageTargetBehaviour>> targets;
  // The references are copied out first, because OnTrackFail raises events and a listener that
  // changed the map would upset a loop over it.
  for (auto& [name, t] : imageTrackablesMap) targets.push_back(t);
  for (auto& t : targets)
    if (auto* b = t.get()) b->OnTrackFail();
}

void ImageTargetManager::AddTrackerData() {
  IApplication* app = Service<IApplication>();
  for (auto& [name, ref] : imageTrackablesMap) {
    ImageTargetBehaviour* t = ref.get();
    if (!t || t->trackerDataFile.empty()) continue;
    // On Android a streaming asset takes the detour through a routine, so its data is added some
    // time after the tracker has started; elsewhere the file is added in place. A target with any
    // other storage kind adds nothing.
    if (t->storageKind == kStorageStreamingAssets) {
      if (app && app->isAndroid()) {
        StartRoutine(ExtractTrackerData(t->trackerDataFile));
        continue;
      }
      std::string folder = app ? app->streamingAssetsPath() : std::string("StreamingAssets");
      AddOneTrackerData(folder + "/" + t->trackerDataFile);
    } else if (t->storageKind == kStorageAbsolute) {
      AddOneTrackerData(t->trackerDataFile);
    }
  }
}

void ImageTargetManager::AddOneTrackerData(const std::string& path) {
  IArTracking* ar = ArTracking();
  if (!ar) return;
  // A failure is logged and not returned, so AddTrackerData carries on with the next target.
  if (!ar->AddTrackerData(path, false)) Log::Error("Tracker data could not be added: " + ar->LastError());
  ar->LoadTrackerData();
}

// The name is taken by value because the routine outlives the call; a reference to the target's
// string could dangle across the waits.
Routine ImageTargetManager::ExtractTrackerData(std::string fileName) {
  namespace fs = std::filesystem;
  IApplication* app = Service<IApplication>();
  IFileRequests* files = Service<IFileRequests>();
  // The copy stays inside its own folder of the persistent data, whatever
  // the authored name says.
  fs::path relative = fs::path(fileName).lexically_normal();
  // Normalising has already folded inner steps: "a/../b.xml" becomes "b.xml" and passes, while
  // "a/../../b.xml" becomes "../b.xml" and is refused. The test for empty has to come before the
  // one that reads the first element.
  if (!app || !files || relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
    Log::Error("Tracker data could not be extracted: " + fileName);
    co_return;
  }
  fs::path target = fs::path(app->persistentDataPath()) / "ExtractedAssets";
  // A data set is two files, the ".xml" and the ".dat" beside it.
  std::vector<fs::path> parts = {relative};
  fs::path twin = relative;
  // "book.xml" gives "book.dat" and "book.dat" gives "book.xml"; a name with another extension or
  // none gets ".dat".
  twin.replace_extension(relative.extension() == ".dat" ? ".xml" : ".dat");
  if (twin != relative) parts.push_back(twin);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The shared pointer lives in the routine across the wait and keeps the request alive for the
    // raw pointer in the condition.
    std::shared_ptr<const FileRequest> request = files->Get((fs::path(app->streamingAssetsPath()) / parts[i]).string());
    const FileRequest* r = request.get();
    co_await WaitUntil([r] { return r->isDone; });
    if (!request->error.empty()) {
      // Only the file named by the target is required; a failed request for its twin is passed
      // over.
      if (i == 0) {
        Log::Error("Tracker data could not be extracted: " + request->error);
        co_return;
      }
      continue;  // the tracker names what is missing when the data is added
    }
    std::error_code ec;
    fs::path out = target / parts[i];
    // With an error code this call does not throw; a folder that could not be made shows up below
    // as a failed write.
    fs::create_directories(out.parent_path(), ec);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(request->data.data()), static_cast<std::streamsize>(request->data.size()));
    // Closing flushes the buffer, so the check that follows also catches an error that appears
    // only then, such as a full disk.
    file.close();
    if (!file) {
      Log::Error("Tracker data could not be extracted: cannot write " + out.string());
      co_return;
    }
  }
  // Reached only after the loop, so the tracker does not open a half-copied set.
  AddOneTrackerData((target / relative).string());
}

// Reports of none, a, a, b, none give: nothing, a found, nothing, a lost and b found, b lost.
void ImageTargetManager::TrackingStep() {
  IArTracking* ar = ArTracking();
  if (!ar || paused_) return;
  state = ar->UpdateTrackingState();
  if (!state) return;  // no state this frame: nothing changes
  if (CameraBackgroundBehaviour* bg = cameraBackgroundBehaviour.get()) bg->UpdateBackgroundImage(*state);
  trackingResult = state->result;
  trackable = trackingResult->trackable;
  bool none = !trackable || trackable->nativeHandle == 0;
  // Looks the name up with count because operator[] would add an empty entry; past this check the
  // operator[] below finds an existing one.
  if (!none && !imageTrackablesMap.count(trackable->name)) {
    // A name that no page of this scene carries counts as no target.
    if (warnedNames_.insert(trackable->name).second)
      Log::Warning("The tracker reported '" + trackable->name +
                   "', which no target of this scene carries; treated as no target.");
    none = true;
  }
  ImageTargetBehaviour* cur = currentlyTargeted.get();
  if (none) {
    if (cur) cur->OnTrackFail();
    // Clearing the target keeps the following frames without one from reporting the loss again.
    currentlyTargeted = nullptr;
    return;
  }
  // While the same target stays in view, its later poses are not passed on here.
  if (cur && trackable->name == cur->targetName) return;
  Log::Info("trackable = " + trackable->name);
  // The old page must be lost before the new one is found: ExperienceControl::TrackingLost hides
  // the reticle and disconnects the particles and back button that all pages share, and would
  // otherwise undo the new page's set-up.
  if (cur) cur->OnTrackFail();
  ImageTargetBehaviour* next = imageTrackablesMap[trackable->name].get();
  currentlyTargeted = next;
  if (next) next->OnTrackSuccess(trackable->id, trackable->name, trackable->pose);
}

void ImageTargetManager::SetNormalMode() {
  if (auto* ar = ArTracking()) ar->SetTrackingOption(kTrackingNormal);
}
void ImageTargetManager::SetExtendedMode() {
  if (auto* ar = ArTracking()) ar->SetTrackingOption(kTrackingExtended);
}
void ImageTargetManager::SetMultiMode() {
  if (auto* ar = ArTracking()) ar->SetTrackingOption(kTrackingMulti);
}

void ImageTargetManager::OnPause(bool paused) {
  // A pause can arrive in the middle of a frame, before this frame's
  // tracking step; that step must not read the stopped tracker.
  paused_ = paused;
  IArTracking* ar = ArTracking();
  if (!ar) return;
  // Resuming reverses the order of pausing: the camera runs again before the tracker does.
  if (paused) {
    ar->StopTracker();
    StopCamera();
  } else {
    StartCamera();
    ar->StartTracker(kImageTracker);
  }
}

void ImageTargetManager::OnDestroy() {
  imageTrackablesMap.clear();
  if (IArTracking* ar = ArTracking()) {
    // A mode chosen through SetExtendedMode or SetMultiMode is put back to normal while the
    // tracker still exists. The camera is stopped even when there is no tracking service.
    ar->SetTrackingOption(kTrackingNormal);
    ar->StopTracker();
    ar->DestroyTracker();
  }
  StopCamera();
}

}  // namespace bookar
