#pragma once
// The camera-frame recognizer behind the AR tracking interface: frames from a
// camera source, detection on a worker thread, template tracking and pose
// smoothing on the main thread, so UpdateTrackingState never waits for a
// detection.
#include <memory>
#include <string>
#include <vector>

#include "platform/ar_tracking.h"

namespace bookar::tracking {

class FrameSource;

struct CameraTrackingOptions {
  std::vector<std::string> trackerData;  // data sets (.xml or .dat path) loaded at Init
  std::string calibrationFile;           // empty: intrinsics from the field of view
  double horizontalFovDeg = 60;
  int processingWidth = 640;             // frames are recognised at this width at most
  bool detectOnWorker = true;            // false: detect inside UpdateTrackingState (tests, evaluation)
  bool loop = false;                     // a video or sequence restarts at its end
  int lostGraceFrames = 2;               // frames the last pose is kept while re-detecting
};

// source: "0" or "/dev/videoN" (device camera), a video file, a folder of
// pictures or a pattern such as "frames/%04d.png". The camera opens on
// StartCamera; a source that cannot be opened makes it return false, with
// the reason in LastError().
std::unique_ptr<IArTracking> CreateCameraArTracking(const std::string& source,
                                                    const CameraTrackingOptions& options = {});
std::unique_ptr<IArTracking> CreateCameraArTracking(std::unique_ptr<FrameSource> source,
                                                    const CameraTrackingOptions& options = {});

// What the camera tracker can say beyond the interface (the runner, tests,
// the evaluation use it through a dynamic_cast).
class CameraTrackingInfo {
 public:
  virtual ~CameraTrackingInfo() = default;
  virtual bool SourceFinished() const = 0;       // a file source has no more frames
  virtual void WaitForDetection() = 0;           // until the worker is idle (tests)
  virtual int PageCount() const = 0;
  virtual double FrameRate() const = 0;          // the source's, read when the camera started (30 before)
};

}  // namespace bookar::tracking
