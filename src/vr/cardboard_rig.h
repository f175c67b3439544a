#pragma once
// The two eye viewports of the stereo rig, sized in inches from the screen's
// physical size and the viewer's visible area: they meet at the screen's
// horizontal centre and stand on its bottom edge.
#include <string>

#include "platform/math.h"
#include "platform/scene_object.h"

namespace bookar {

class Camera;

struct EyeViewports {
  Vector4 left{0, 0, 0.5f, 1};   // x, y, width, height, 0..1 from the bottom left
  Vector4 right{0.5f, 0, 0.5f, 1};
  // Empty when the rectangles are as computed; else why they were clamped.
  std::string clamped;
};

// Eye width = viewer width / screen width / 2, eye height = viewer height /
// screen height, each clamped to the screen (half its width, its full
// height). A size that is not a positive finite number (a DPI of 0) gives
// the full-screen split.
EyeViewports ComputeEyeViewports(float screenWidth, float screenHeight, float headsetWidth, float headsetHeight);

class JoogleCardboardRig : public Component {
 public:
  Ref<Camera> leftEyeCamera;
  Ref<Camera> rightEyeCamera;
  float physicalHeadsetWidth = 5.25f;   // inches, both lenses together
  float physicalHeadsetHeight = 2.375f; // inches

 protected:
  // Set once: a later change of the screen size is not followed.
  void OnCreate() override;
};

}  // namespace bookar
