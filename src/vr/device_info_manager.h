#pragma once
// The screen's physical size needs its true dots per inch. The OS figure is
// not trusted first: at start-up the phone model is looked up in the
// "Devices" collection and, failing that, in "/devices.json" of the
// streaming assets; a DPI found either way is stored under "deviceDPI" and
// wins over the OS value from then on.
#include <string>

#include "platform/routine.h"

namespace bookar {

inline constexpr const char* kDeviceDpiKey = "deviceDPI";

class DeviceInfoManager {
 public:
  DeviceInfoManager() = delete;

  // The stored DPI, else the OS display metrics ((xdpi + ydpi) / 2), asked
  // again at every call.
  static float GetDPI();
  static float GetScreenPhysicalWidth();   // inches
  static float GetScreenPhysicalHeight();  // inches

  // Run once at start-up, after the backend connection is made.
  static Routine DownloadDeviceInfo();
  // Reads "/devices.json" of the streaming assets (blocking).
  static void LoadFallbackDeviceInfo();
};

}  // namespace bookar
