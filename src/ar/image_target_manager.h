#pragma once
// The tracking manager of the AR scene and the target behaviour of each page.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ar_sdk/ar_components.h"
#include "platform/event.h"
#include "platform/routine.h"

namespace bookar {

class ExperienceControl;

class ExtendedTrackableEventHandler : public ImageTargetBehaviour {
 public:
  Event TrackingFound;
  Event TrackingLost;

  void OnTrackSuccess(const std::string& id, const std::string& name, const Matrix4& poseMatrix) override;
  void OnTrackFail() override;

 protected:
  void OnStart() override;
};

class FeaturePointBehaviour : public FeaturePointDisplay {};

class ImageTargetManager : public ARBehaviour {
 public:
  std::map<std::string, Ref<ImageTargetBehaviour>> imageTrackablesMap;
  std::vector<Ref<ExperienceControl>> experiences;
  Ref<CameraBackgroundBehaviour> cameraBackgroundBehaviour;
  std::optional<Trackable> trackable;
  Ref<ImageTargetBehaviour> currentlyTargeted;
  std::optional<TrackingResult> trackingResult;
  std::optional<TrackingState> state;

  void SetNormalMode();
  void SetExtendedMode();
  void SetMultiMode();

  // The once-per-frame tracking step (public for benchmarks).
  void TrackingStep();

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override { TrackingStep(); }
  void OnPause(bool paused) override;
  void OnDestroy() override;

 private:
  void AddTrackerData();
  void AddOneTrackerData(const std::string& path);
  // Android: the data set is inside the app package; it is copied out to
  // the persistent-data folder first, then added and loaded.
  Routine ExtractTrackerData(std::string fileName);
  std::set<std::string> warnedNames_;
  // Between a pause and its resume: the stopped tracker's answers are no
  // tracking results, so the current target stays as it is.
  bool paused_ = false;
};

}  // namespace bookar
