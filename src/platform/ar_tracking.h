#pragma once
// The AR tracking service that the tracking manager drives once per frame.
// Two implementations plug in here: the scripted one of headless runs and the
// camera-frame recognizer in backends/tracking.
//
// Pose convention (the engine's: left-handed, y up, z forward, metres of the
// page's physical width): the camera sits at the origin looking along +z with
// +y up. A page's own frame has its origin at the page centre, +x along the
// page's width to the right, +z towards the page's top edge and +y out of the
// printed side. A page seen head-on and upright at distance d therefore has
// translation (0, 0, d) and maps its +x to (1,0,0), +y to (0,0,-1), +z to (0,1,0).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/mat4x4.hpp>

#include "platform/image.h"

namespace bookar {

struct Trackable {
  std::string name;
  std::string id;
  glm::mat4 pose{1.0f};            // page frame to camera frame
  std::uintptr_t nativeHandle = 0;  // zero counts as no trackable
};

// The pinhole camera of the tracked frames: focal lengths and principal
// point in pixels of a width x height frame (pixel centres at whole numbers,
// y down), as the pose was worked out with.
struct CameraIntrinsics {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  int width = 0, height = 0;
};

struct TrackingResult {
  std::optional<Trackable> trackable;
};

struct TrackingState {
  TrackingResult result;
  std::uint64_t frameIndex = 0;  // which camera frame this state came from
};

// Tracker types and tracking options as the manager passes them.
inline constexpr int kImageTracker = 2;
inline constexpr int kTrackingNormal = 1;
inline constexpr int kTrackingExtended = 2;
inline constexpr int kTrackingMulti = 4;

class IArTracking {
 public:
  virtual ~IArTracking() = default;

  // AR behaviour base.
  virtual void Init() = 0;
  virtual bool StartCamera() = 0;
  virtual void StopCamera() = 0;
  virtual bool CameraStarted() const = 0;

  // Tracker.
  virtual bool StartTracker(int trackerType) = 0;
  virtual void StopTracker() = 0;
  virtual void DestroyTracker() = 0;
  // Registers the targets of one tracker data file (the ".xml" beside its
  // ".dat"); inPackage marks a file inside the app package. False on failure,
  // with the reason in LastError().
  virtual bool AddTrackerData(const std::string& path, bool inPackage) = 0;
  virtual bool LoadTrackerData() = 0;
  virtual void SetTrackingOption(int option) = 0;
  virtual int TrackingOption() const = 0;

  // Main thread, once per frame; never waits for a detection. Empty when no
  // state is available for this frame.
  virtual std::optional<TrackingState> UpdateTrackingState() = 0;

  // Camera background: the picture of the frame the state came from.
  virtual void UpdateBackgroundImage(const TrackingState& state) = 0;
  virtual const Image& BackgroundImage() const = 0;

  // The current page as the camera sees it, rectified to the page's own
  // rectangle (the colouring page reads it). Empty when no page is tracked.
  virtual Image RectifiedPageImage(int width, int height) const = 0;

  // The AR camera's zoom in the device's steps, 0 (none) to MaxZoom().
  // A tracker that cannot zoom reports a maximum of 0 and keeps 0.
  virtual int MaxZoom() const { return 0; }
  virtual int Zoom() const { return 0; }
  virtual void SetZoom(int zoom) { (void)zoom; }

  virtual std::string LastError() const = 0;

  // The camera the poses belong to, once known; the renderer projects the
  // AR camera with it so that content sits on the page in the picture.
  virtual std::optional<CameraIntrinsics> Intrinsics() const { return std::nullopt; }
};

}  // namespace bookar
