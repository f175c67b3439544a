#pragma once
// Scene components of the AR tracking layer: the AR behaviour base that
// owns the device camera, the image-target behaviour base of each printed
// page, the camera background and the feature-point display.
#include <string>

#include "platform/ar_tracking.h"
#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/services/rendering.h"

namespace bookar {

// The tracking service of this run, or none.
IArTracking* ArTracking();

class ARBehaviour : public Component {
 public:
  // Called once by the derived component when it is created.
  void Init();
  bool StartCamera();
  void StopCamera();
  bool cameraStarted() const { return cameraStarted_; }

 private:
  bool cameraStarted_ = false;
};

// Storage kinds of a target's tracker data file.
inline constexpr int kStorageStreamingAssets = 0;
inline constexpr int kStorageAbsolute = 1;

class ImageTargetBehaviour : public Component {
 public:
  std::string targetName;
  std::string trackerDataFile;  // e.g. "TrackerData/SampleBook.xml"
  int storageKind = kStorageStreamingAssets;

  virtual void OnTrackFail() {}
  // Places the target's object at the pose: position from the translation
  // column, rotation from the matrix.
  virtual void OnTrackSuccess(const std::string& id, const std::string& name, const Matrix4& poseMatrix);

  // The tracker sees this target's page: from its placement at a found pose
  // until a tracking state names no page or another one. What lies under a
  // target that is not tracked is not drawn (it stands where the page was
  // last seen, or where it was authored), nor hit by the gaze: ShownByTracking.
  bool tracked() const { return tracked_; }

 private:
  friend void FollowTrackedTargets(const TrackingState& state);
  bool tracked_ = false;
};

// False while `o` or one of its parents carries an image target that is not
// tracked; renderers leave such objects out of the picture and the gaze ray
// passes through their colliders. Only drawing and the gaze follow this:
// the objects, their components and their colliders stay as the book's code
// sets them.
bool ShownByTracking(const SceneObject& o);

// While a page is tracked its target object follows it: each state moves
// the objects of the image targets it names to the tracked pose (the page
// frame in the camera's), as found, so content stays on a page that moves.
// Each state also says which targets are tracked: those it names, no other.
void FollowTrackedTargets(const TrackingState& state);

// The AR camera's frame update: the picture of the state's frame behind the
// scene, and every target the state tracks moved to its pose.
class CameraBackgroundBehaviour : public Component {
 public:
  void UpdateBackgroundImage(const TrackingState& state);
  int updates() const { return updates_; }

 private:
  int updates_ = 0;
};

// On a camera that looks at the tracked page (a colouring page's capture
// camera): each time the camera renders, its target shows the page as the
// AR camera sees it in the current frame, rectified from the recognizer's
// homography. `region` is the part of the page the camera frames: x, y,
// width and height as fractions of the page, from its top left.
class TrackedPageView : public Component, public ICameraContent {
 public:
  Vector4 region{0, 0, 1, 1};
  void DrawInto(const Camera& camera, RenderTexture& target) override;
  std::uint64_t drawn() const { return drawn_; }  // frames that showed a page

 private:
  std::uint64_t drawn_ = 0;
};

// Draws the tracker's feature points over the camera picture (development aid).
class FeaturePointDisplay : public Component {
 public:
  bool showPoints = true;
};

}  // namespace bookar
