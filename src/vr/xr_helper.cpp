/*
 * Switches the engine's headset device in a routine on a temporary object: it loads the device,
 * waits a frame, sets its enabled state, runs the callback and destroys the object.
 */
#include "vr/xr_helper.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/engine.h"
#include "platform/services/locate.h"
#include "platform/services/xr_device.h"

namespace bookar {

namespace {
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}
}  // namespace

void XRHelper::SetXRMode(XRMode mode, std::function<void()> onSwitch) {
  SceneObject& holder = Engine::Get().scenes().active().CreateObject("XRHelper");
  XRHelper& helper = holder.AddComponent<XRHelper>();
  helper.StartRoutine(helper.SwitchDevice(mode, std::move(onSwitch)));
}

Routine XRHelper::SwitchDevice(XRMode mode, std::function<void()> onSwitch) {
  if (mode == XRMode::CARDBOARD || mode == XRMode::NONE) {
    std::string target = mode == XRMode::CARDBOARD ? "Cardboard" : "";
    IXRDevice* xr = Service<IXRDevice>();
    // A device already loaded under this name, in any letter case, keeps its enabled state and no
    // frame is awaited.
    if (xr && !SameIgnoringCase(xr->loadedDeviceName(), target)) {
      xr->LoadDeviceByName(target);
      co_await NextFrame();
      // Looked up again, as the service may have changed during the frame.
      if (IXRDevice* device = Service<IXRDevice>()) device->SetEnabled(mode == XRMode::CARDBOARD);
    }
  } else {
    co_await NextFrame();
  }
  if (onSwitch) onSwitch();
  Destroy(&gameObject());
}

}  // namespace bookar
