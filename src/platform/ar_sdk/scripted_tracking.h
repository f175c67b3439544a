#pragma once
// The AR tracking service of headless runs: a script (or a test) says which
// page the camera sees, with which pose, frame by frame.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ar_tracking.h"
#include "platform/math.h"

namespace bookar {

class ScriptedArTracking final : public IArTracking {
 public:
  // What the camera sees from now on.
  void ShowPage(const std::string& name, const Matrix4& pose);
  void ShowNothing();
  // The next `frames` updates return no state at all.
  void DropStates(int frames);
  // The page is reported with a zero native handle (counts as none).
  void ShowZeroHandle(const std::string& name);

  // A head-on view at `distance` metres, the page upright.
  static Matrix4 HeadOnPose(float distance = 0.3f);

  // What the manager did, for tests and logs.
  struct Calls {
    int init = 0, startCamera = 0, stopCamera = 0, startTracker = 0, stopTracker = 0, destroyTracker = 0;
    int loadTrackerData = 0, updates = 0, backgroundUpdates = 0;
    std::vector<std::string> addedData;
    std::vector<int> options;
    std::vector<int> trackerTypes;
  };
  const Calls& calls() const { return calls_; }

  void Init() override { ++calls_.init; }
  bool StartCamera() override;
  void StopCamera() override;
  bool CameraStarted() const override { return camera_; }
  bool StartTracker(int trackerType) override;
  void StopTracker() override;
  void DestroyTracker() override;
  bool AddTrackerData(const std::string& path, bool inPackage) override;
  bool LoadTrackerData() override;
  void SetTrackingOption(int option) override;
  int TrackingOption() const override { return option_; }
  std::optional<TrackingState> UpdateTrackingState() override;
  void UpdateBackgroundImage(const TrackingState& state) override { ++calls_.backgroundUpdates; }
  const Image& BackgroundImage() const override { return background_; }
  Image RectifiedPageImage(int width, int height) const override;
  std::string LastError() const override { return error_; }
  int MaxZoom() const override { return maxZoom_; }
  int Zoom() const override { return zoom_; }
  // Clamped to 0 .. MaxZoom(), as a device does; every call is recorded.
  void SetZoom(int zoom) override;
  void SetMaxZoom(int maxZoom) { maxZoom_ = maxZoom < 0 ? 0 : maxZoom; }
  const std::vector<int>& zoomRequests() const { return zoomRequests_; }

  // The picture the camera sees of the current page (colouring pages).
  void SetPageImage(const Image& image) { pageImage_ = image; }

 private:
  Calls calls_;
  bool camera_ = false;
  bool tracking_ = false;
  int option_ = kTrackingNormal;
  int dropStates_ = 0;
  std::optional<Trackable> view_;
  int pendingData_ = 0;
  int loadedData_ = 0;
  std::uint64_t frame_ = 0;
  Image background_;
  Image pageImage_;
  int maxZoom_ = 10;
  int zoom_ = 0;
  std::vector<int> zoomRequests_;
  std::string error_;
};

}  // namespace bookar
