#pragma once
// The engine's own headset rendering: which headset device is loaded (by
// name) and whether headset rendering is on. The app's stereo views come
// from its own camera rigs, so nothing depends on this switch; the headless
// form records what was asked of it.
#include <string>
#include <vector>

namespace bookar {

class IXRDevice {
 public:
  virtual ~IXRDevice() = default;
  // The name of the loaded headset device; empty when none is loaded.
  virtual std::string loadedDeviceName() const = 0;
  // Asks for the device of that name ("" unloads); it is loaded by the next frame.
  virtual void LoadDeviceByName(const std::string& name) = 0;
  virtual bool enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

class HeadlessXRDevice final : public IXRDevice {
 public:
  std::string loadedDeviceName() const override { return loaded_; }
  void LoadDeviceByName(const std::string& name) override {
    requests_.push_back(name);
    loaded_ = name;
  }
  bool enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    ++enableChanges_;
  }

  // Every device name asked for, in order.
  const std::vector<std::string>& loadRequests() const { return requests_; }
  int enableChanges() const { return enableChanges_; }
  // A device that is already loaded (as the OS may have left it).
  void SetLoadedDevice(std::string name) { loaded_ = std::move(name); }

 private:
  std::string loaded_;
  bool enabled_ = false;
  int enableChanges_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace bookar
