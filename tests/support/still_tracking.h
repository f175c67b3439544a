#pragma once
// A tracker that tracks nothing: a still camera picture and, if set, a
// camera model. Tests that only draw take it as it is or override the
// page picture.
#include <optional>
#include <string>

#include "platform/ar_tracking.h"
#include "platform/image.h"

namespace bookar::testing {

class StillTracking : public IArTracking {
 public:
  Image background;
  std::optional<CameraIntrinsics> intrinsics;

  void Init() override {}
  bool StartCamera() override { return true; }
  void StopCamera() override {}
  bool CameraStarted() const override { return true; }
  bool StartTracker(int) override { return true; }
  void StopTracker() override {}
  void DestroyTracker() override {}
  bool AddTrackerData(const std::string&, bool) override { return true; }
  bool LoadTrackerData() override { return true; }
  void SetTrackingOption(int) override {}
  int TrackingOption() const override { return kTrackingNormal; }
  std::optional<TrackingState> UpdateTrackingState() override { return std::nullopt; }
  void UpdateBackgroundImage(const TrackingState&) override {}
  const Image& BackgroundImage() const override { return background; }
  Image RectifiedPageImage(int, int) const override { return {}; }
  std::string LastError() const override { return ""; }
  std::optional<CameraIntrinsics> Intrinsics() const override { return intrinsics; }
};

}  // namespace bookar::testing
