#pragma once
// The device around the app: the screen, the application (focus, quit,
// open-URL, data folders, device model) and the bridge to the Android
// activity. The headless forms hold what a script sets and record every
// request, so a run can check what the app asked the OS to do.
#include <string>
#include <vector>

#include "platform/engine.h"

namespace bookar {

// ---- screen -------------------------------------------------------------------

// Sleep time-outs as the engine writes them.
inline constexpr int kSleepNever = -1;
inline constexpr int kSleepSystemSetting = -2;

class IScreen {
 public:
  virtual ~IScreen() = default;
  virtual int width() const = 0;   // pixels
  virtual int height() const = 0;  // pixels
  virtual float dpi() const = 0;   // as the OS reports it (0 when unknown)
  virtual int sleepTimeout() const = 0;
  virtual void SetSleepTimeout(int value) = 0;
};

class HeadlessScreen final : public IScreen {
 public:
  int width() const override { return width_; }
  int height() const override { return height_; }
  float dpi() const override { return dpi_; }
  int sleepTimeout() const override { return sleep_; }
  void SetSleepTimeout(int value) override { sleep_ = value; }

  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void SetDpi(float dpi) { dpi_ = dpi; }

 private:
  int width_ = 1920, height_ = 1080;
  float dpi_ = 420;
  int sleep_ = kSleepSystemSetting;
};

// ---- application -----------------------------------------------------------------

enum class RuntimePlatform { Desktop, Android };

class IApplication {
 public:
  virtual ~IApplication() = default;
  virtual RuntimePlatform platform() const = 0;
  bool isAndroid() const { return platform() == RuntimePlatform::Android; }
  // The engine's focus state (Engine::SetFocus changes it).
  bool isFocused() const;
  virtual void Quit() = 0;
  // Hands the address to the OS as one argument; never through a shell.
  virtual void OpenURL(const std::string& url) = 0;
  virtual std::string persistentDataPath() const = 0;
  virtual std::string streamingAssetsPath() const = 0;  // data packaged with the app
  virtual std::string deviceModel() const = 0;
};

class HeadlessApplication final : public IApplication {
 public:
  RuntimePlatform platform() const override { return platform_; }
  void Quit() override { ++quitRequests_; }
  void OpenURL(const std::string& url) override { openedUrls_.push_back(url); }
  std::string persistentDataPath() const override { return persistentDataPath_; }
  std::string streamingAssetsPath() const override { return streamingAssetsPath_; }
  std::string deviceModel() const override { return deviceModel_; }

  void SetPlatform(RuntimePlatform p) { platform_ = p; }
  void SetPersistentDataPath(std::string p) { persistentDataPath_ = std::move(p); }
  void SetStreamingAssetsPath(std::string p) { streamingAssetsPath_ = std::move(p); }
  void SetDeviceModel(std::string m) { deviceModel_ = std::move(m); }

  // The runner ends a scripted session when a quit was requested.
  bool quitRequested() const { return quitRequests_ > 0; }
  int quitRequests() const { return quitRequests_; }
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }

 private:
  RuntimePlatform platform_ = RuntimePlatform::Desktop;
  std::string persistentDataPath_, streamingAssetsPath_;
  std::string deviceModel_ = "Headless Device";
  int quitRequests_ = 0;
  std::vector<std::string> openedUrls_;
};

// ---- Android activity ---------------------------------------------------------------

struct AndroidIntent {
  std::string action;
  std::string data;  // a URI
  std::vector<std::string> categories;
  int flags = 0;
};

inline constexpr int kIntentFlagNewTask = 0x10000000;

// "package:com.example.app" from ("package", "com.example.app", "").
std::string AndroidUriFromParts(const std::string& scheme, const std::string& ssp, const std::string& fragment);

struct DisplayMetrics {
  float xdpi = 0, ydpi = 0;
  int widthPixels = 0, heightPixels = 0;
};

class IAndroidBridge {
 public:
  virtual ~IAndroidBridge() = default;
  virtual std::string packageName() const = 0;
  virtual void StartActivity(const AndroidIntent& intent) = 0;
  virtual DisplayMetrics displayMetrics() const = 0;
};

class HeadlessAndroidBridge final : public IAndroidBridge {
 public:
  std::string packageName() const override { return packageName_; }
  void StartActivity(const AndroidIntent& intent) override { started_.push_back(intent); }
  DisplayMetrics displayMetrics() const override {
    ++metricsReads_;
    return metrics_;
  }

  void SetPackageName(std::string name) { packageName_ = std::move(name); }
  void SetDisplayMetrics(const DisplayMetrics& m) { metrics_ = m; }
  // What the OS would report, without counting a read (the runner's dump).
  const DisplayMetrics& metrics() const { return metrics_; }
  const std::vector<AndroidIntent>& startedActivities() const { return started_; }
  int metricsReads() const { return metricsReads_; }

 private:
  std::string packageName_ = "com.bookar.headless";
  DisplayMetrics metrics_{420, 420, 1920, 1080};
  std::vector<AndroidIntent> started_;
  mutable int metricsReads_ = 0;
};

}  // namespace bookar
