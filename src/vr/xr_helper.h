#pragma once
// The viewing setting of the whole run: hand-held (mono), headset (stereo)
// or mixed (the AR scene hand-held, the VR scenes stereo, with a countdown
// warning at each switch). Written by the main menu before the AR scene
// loads and read by every scene when it starts; it lives across scene loads.
//
//   setting    IsStereo  mixedMode
//   hand-held  false     false
//   headset    true      false
//   mixed      true      true
#include <functional>

#include "platform/class_wide_state.h"
#include "platform/scene_object.h"

namespace bookar {

class XRHelper : public Component {
 public:
  enum class XRMode { NONE = 0, CARDBOARD = 1 };

  static bool IsStereo() { return isStereo_; }
  // Only counts together with IsStereo.
  static inline bool mixedMode = false;

  static void SetStereoMode(bool isStereo) { isStereo_ = isStereo; }

  // Switches the engine's own headset rendering to the device of `mode`
  // ("Cardboard", or none), then runs `onSwitch` (may be empty). Runs on a
  // temporary object named "XRHelper" that goes when the switch is done.
  static void SetXRMode(XRMode mode, std::function<void()> onSwitch);

  // Bindable forms for content and scripts (the menu's buttons).
  void SetStereoModeOperation(bool isStereo) { SetStereoMode(isStereo); }
  void SetMixedModeOperation(bool mixed) { mixedMode = mixed; }

  // Back to the hand-held setting (a new run in the same process).
  static void ResetViewingSetting() {
    isStereo_ = false;
    mixedMode = false;
  }

 private:
  Routine SwitchDevice(XRMode mode, std::function<void()> onSwitch);
  static inline bool isStereo_ = false;
  static inline const bool resetWithEngine_ = ClassWideState::Add(&ResetViewingSetting);
};

}  // namespace bookar
