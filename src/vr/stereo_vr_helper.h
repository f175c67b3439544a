#pragma once
// The stereo rig helper of every scene. For now: the class-wide hand-over
// flag that the AR page experiences read while a page hands over to a VR scene.
#include "platform/class_wide_state.h"
#include "platform/scene_object.h"

namespace bookar {

class StereoVRHelper : public Component {
 public:
  // True from the start of an AR-to-VR hand-over until just before the VR
  // scene loads; false when the app starts.
  static inline bool transitioning = false;

 private:
  static inline const bool resetWithEngine_ = ClassWideState::Add([] { transitioning = false; });
};

}  // namespace bookar
