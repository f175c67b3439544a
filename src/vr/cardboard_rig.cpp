/*
 * Physical sizes become two camera rectangles once, when the rig is created. ComputeEyeViewports
 * returns usable rectangles for every input and puts any trouble into a text, which the component
 * logs before applying them. A corrected DPI has to be stored before then to count.
 */
#include "vr/cardboard_rig.h"

#include <algorithm>
#include <cmath>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/rendering.h"
#include "vr/device_info_manager.h"

namespace bookar {

namespace {
// Rejects infinity and NaN as well, which is what a pixel count divided by a DPI of 0 gives.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0; }
}  // namespace

EyeViewports ComputeEyeViewports(float screenWidth, float screenHeight, float headsetWidth, float headsetHeight) {
  EyeViewports v;
  if (!PositiveFinite(screenWidth) || !PositiveFinite(screenHeight) || !PositiveFinite(headsetWidth) ||
      !PositiveFinite(headsetHeight)) {
    v.clamped = Cat("the screen's physical size (", screenWidth, " x ", screenHeight, " in) or the viewer's (",
                    headsetWidth, " x ", headsetHeight, " in) is unknown; the eyes split the whole screen");
    return v;
  }
  // A 5.25 x 2.375 viewer on a 10.5 x 4.75 screen gives w = 0.25 and h = 0.5: left starts at 0.25,
  // right at 0.5.
  float w = headsetWidth / screenWidth * 0.5f;
  float h = headsetHeight / screenHeight;
  if (w > 0.5f || h > 1) {
    v.clamped = Cat("the viewer (", headsetWidth, " x ", headsetHeight, " in) is larger than the screen (",
                    screenWidth, " x ", screenHeight, " in); the eyes are clamped to the screen");
    // Each axis is limited separately: on a screen 4.2 wide, w falls from 0.625 to 0.5 while a
    // fitting h is kept.
    w = std::min(w, 0.5f);
    h = std::min(h, 1.0f);
  }
  v.left = {0.5f - w, 0, w, h};
  v.right = {0.5f, 0, w, h};
  return v;
}

void JoogleCardboardRig::OnCreate() {
  EyeViewports v = ComputeEyeViewports(DeviceInfoManager::GetScreenPhysicalWidth(),
                                       DeviceInfoManager::GetScreenPhysicalHeight(), physicalHeadsetWidth,
                                       physicalHeadsetHeight);
  if (!v.clamped.empty()) Log::Warning(Cat("Stereo rig ", gameObject().Path(), ": ", v.clamped, "."));
  if (Camera* left = leftEyeCamera.get()) left->rect = v.left;
  if (Camera* right = rightEyeCamera.get()) right->rect = v.right;
}

}  // namespace bookar
