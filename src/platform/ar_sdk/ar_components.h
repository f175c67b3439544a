#pragma once
// Scene components of the AR tracking layer: the AR behaviour base that
// owns the device camera, the image-target behaviour base of each printed
// page, the camera background and the feature-point display.
#include <string>

#include "platform/ar_tracking.h"
#include "platform/scene_object.h"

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
  std::string trackerDataFile;  // e.g. "Vuforia/SampleBook.xml"
  int storageKind = kStorageStreamingAssets;

  virtual void OnTrackFail() {}
  // Places the target's object at the pose: position from the translation
  // column, rotation from the matrix.
  virtual void OnTrackSuccess(const std::string& id, const std::string& name, const Matrix4& poseMatrix);
};

class CameraBackgroundBehaviour : public Component {
 public:
  void UpdateBackgroundImage(const TrackingState& state);
  int updates() const { return updates_; }

 private:
  int updates_ = 0;
};

// Draws the tracker's feature points over the camera picture (development aid).
class FeaturePointDisplay : public Component {
 public:
  bool showPoints = true;
};

}  // namespace bookar
