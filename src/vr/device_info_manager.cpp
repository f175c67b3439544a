/*
 * One whole-number DPI in the preferences is the shared state here, and 0 is read as "none
 * stored". DownloadDeviceInfo starts a database query whose callback stores the DPI, waits on a
 * flag shared with that callback, and turns to the packaged list only if there is still no DPI.
 * Values from both sources pass through the WholeFrom helpers before StoreDpi. The size getters
 * divide pixels by whatever GetDPI returns at that moment, so results can change once the lookup
 * is done.
 */
#include "vr/device_info_manager.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "accounts/database_manager.h"
#include "platform/doc_value.h"
#include "platform/file_read.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"

namespace bookar {

namespace {

std::string DeviceModel() {
  IApplication* app = Service<IApplication>();
  return app ? app->deviceModel() : std::string();
}

int StoredDpi() {
  Preferences* prefs = Service<Preferences>();
  return prefs ? prefs->GetInt(kDeviceDpiKey) : 0;
}

void StoreDpi(int dpi) {
  if (Preferences* prefs = Service<Preferences>()) {
    prefs->SetInt(kDeviceDpiKey, dpi);
    prefs->Save();
  } else {
    Log::Warning("No stored preferences: the device DPI is not kept.");
  }
}

// Converting a double outside the int range is undefined, so this test has to come before the
// cast. A double holds both int limits exactly, and NaN and infinity fail.
bool InIntRange(double v) {
  return std::isfinite(v) && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// Whole numbers as both sources write them: integers, decimal text, and
// fractions rounded to the nearest (halves to even).
bool WholeFromText(const std::string& text, int& out) {
  // The whole text has to be a number: "420" passes, while "420.5", "+420" and "420 " do not.
  // "420px" writes 420 into out and still returns false, so callers may use out only after true.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}
bool WholeFromNumber(double v, int& out) {
  // 420.5 becomes 420 and 421.5 becomes 422. The range is tested on the rounded value, the one
  // that is cast.
  double r = std::nearbyint(v);  // the default rounding mode: halves to even
  if (!InIntRange(r)) return false;
  out = static_cast<int>(r);
  return true;
}
bool WholeFromDoc(const DocValue& v, int& out) {
  // Going through double loses nothing that matters: whole numbers in the int range are exact, and
  // larger ones are refused anyway.
  if (const std::int64_t* i = v.Integer()) return WholeFromNumber(static_cast<double>(*i), out);
  if (const double* d = v.Double()) return WholeFromNumber(*d, out);
  if (const std::string* s = v.String()) return WholeFromText(*s, out);
  return false;
}
bool WholeFromJson(const nlohmann::json& v, int& out) {
  if (v.is_string()) return WholeFromText(v.get<std::string>(), out);
  if (v.is_number()) return WholeFromNumber(v.get<double>(), out);
  return false;
}

// The flag is set on every path, including a missing connection and a failed read, because
// DownloadDeviceInfo waits on it with no time limit of its own. The callback shares ownership, so
// the flag is still valid if the waiting routine has gone.
void StartDeviceQuery(const std::string& model, std::shared_ptr<bool> downloaded) {
  if (!DatabaseManager::db) {
    *downloaded = true;
    Log::Error("Error: the backend is not connected.");
    return;
  }
  DatabaseManager::db->Collection("Devices").Document(model).GetSnapshot(
      [model, downloaded](const TaskResult<DocumentSnapshot>& r) {
        *downloaded = true;
        if (!r.IsSucceeded()) {
          Log::Error(Cat("Error: ", r.IsCanceled() ? std::string("the read was cancelled") : r.ErrorText()));
          return;
        }
        // An unknown model is not an error: nothing is stored, and a DPI from an earlier run stays
        // as it was.
        if (!r.Value().Exists()) return;
        Log::Info(Cat("Downloaded info for device: ", model));
        const DocValue* dpi = r.Value().Field("dpi");
        if (!dpi) return;
        int value = 0;
        if (!WholeFromDoc(*dpi, value)) {
          Log::Warning(Cat("The \"dpi\" of device ", model, " is not a whole number: ", ToText(*dpi)));
          return;
        }
        // Replaces a DPI stored by an earlier run, so a corrected database entry reaches a phone
        // at its next successful lookup.
        StoreDpi(value);
        Log::Info(Cat("Downloaded DPI: ", value));
      });
}

}  // namespace

// The first source present wins: the stored value, the Android metrics, the screen service, then
// 0. For xdpi 400 and ydpi 410 the metrics give 405.
float DeviceInfoManager::GetDPI() {
  if (int stored = StoredDpi(); stored != 0) return static_cast<float>(stored);
  if (IAndroidBridge* android = Service<IAndroidBridge>()) {
    DisplayMetrics m = android->displayMetrics();
    return (m.xdpi + m.ydpi) * 0.5f;
  }
  IScreen* screen = Service<IScreen>();
  return screen ? screen->dpi() : 0.0f;
}

float DeviceInfoManager::GetScreenPhysicalWidth() {
  IScreen* screen = Service<IScreen>();
  // 1080 pixels at 432 DPI are 2.5 inches. A DPI of 0 gives a result that is not finite, which
  // ComputeEyeViewports handles as an unknown size.
  return screen ? static_cast<float>(screen->width()) / GetDPI() : 0.0f;
}

float DeviceInfoManager::GetScreenPhysicalHeight() {
  IScreen* screen = Service<IScreen>();
  return screen ? static_cast<float>(screen->height()) / GetDPI() : 0.0f;
}

Routine DeviceInfoManager::DownloadDeviceInfo() {
  std::string model = DeviceModel();
  Log::Info(Cat("Querying info for device: ", model));
  auto downloaded = std::make_shared<bool>(false);
  StartDeviceQuery(model, downloaded);
  // At least one frame passes even when the query has already answered, as it does without a
  // connection.
  co_await NextFrame{};
  const bool* flag = downloaded.get();  // a plain pointer: the frame keeps the flag alive
  co_await WaitUntil([flag] { return *flag; });
  // A DPI kept from an earlier run also counts, so after a failed download the packaged list is
  // read only on a phone that has none.
  if (StoredDpi() == 0) LoadFallbackDeviceInfo();
}

void DeviceInfoManager::LoadFallbackDeviceInfo() {
  std::string model = DeviceModel();
  Log::Info(Cat("Loading fallback info for: ", model));
  IApplication* app = Service<IApplication>();
  std::string path = (app ? app->streamingAssetsPath() : std::string()) + "/devices.json";
  TaskResult<std::string> text = ReadRegularFile(path, kMaxJsonFileBytes);  // never a FIFO that blocks the frame loop
  if (!text) {
    Log::Warning(Cat("The device list ", path, " cannot be read."));
    return;
  }
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // is caught by the next check.
  nlohmann::json devices = nlohmann::json::parse(text.Value(), nullptr, false);
  if (devices.is_discarded() || !devices.is_object()) {
    Log::Warning(Cat("The device list ", path, " is not a JSON object of device models."));
    return;
  }
  auto entry = devices.find(model);  // exact, case-sensitive
  // A model missing from the list leaves the DPI unset, and GetDPI goes on using the system's
  // figure.
  if (entry == devices.end()) return;
  // Calling find on a value that is not an object just returns the end, so without this check a
  // malformed entry would look like one with no "dpi".
  if (!entry->is_object()) {
    Log::Warning(Cat("The device list ", path, ": the entry of ", model, " is not an object."));
    return;
  }
  auto dpi = entry->find("dpi");
  if (dpi == entry->end()) return;
  int value = 0;
  if (!WholeFromJson(*dpi, value)) {
    Log::Warning(Cat("The device list ", path, ": the \"dpi\" of ", model, " is not a whole number: ", dpi->dump()));
    return;
  }
  Log::Info(Cat("Loaded DPI: ", value));
  StoreDpi(value);
  Log::Info("Loaded fallback device info");
}

}  // namespace bookar
