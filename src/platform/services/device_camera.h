#pragma once
// Device cameras as live textures. The headless devices are configured by
// a script: name, facing, frame size, rotation and mirroring, and where
// their frames come from (image files shown one per engine frame in turn, or
// a video file played in game time; a grey picture without either). Like a
// phone camera, a texture reports 16 x 16 until the end of the frame in
// which it was started, then its real size.
#include <memory>
#include <string>
#include <vector>

#include "platform/services/texture.h"

namespace bookar {

struct WebCamDevice {
  std::string name;
  bool isFrontFacing = false;
};

class WebCamTexture : public Texture {
 public:
  const std::string& deviceName() const { return deviceName_; }
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual int videoRotationAngle() const = 0;  // degrees the picture must turn to stand upright
  virtual bool videoVerticallyMirrored() const = 0;

 protected:
  explicit WebCamTexture(std::string deviceName) : deviceName_(std::move(deviceName)) {}

 private:
  std::string deviceName_;
};

class IDeviceCameras {
 public:
  virtual ~IDeviceCameras() = default;
  virtual std::vector<WebCamDevice> devices() const = 0;
  // A texture for the named device (the first one when the name is empty),
  // not started; null when there is no such device.
  virtual std::shared_ptr<WebCamTexture> CreateTexture(const std::string& deviceName, int requestedWidth = 0,
                                                       int requestedHeight = 0) = 0;
};

class HeadlessDeviceCameras final : public IDeviceCameras {
 public:
  struct Device {
    std::string name;
    bool isFrontFacing = false;
    int width = 640, height = 480;
    int rotation = 0;
    bool verticallyMirrored = false;
    std::vector<std::string> imageFiles;  // decoded through the media decoder
    std::string videoFile;
  };
  void AddDevice(Device device) { devices_.push_back(std::move(device)); }

  std::vector<WebCamDevice> devices() const override;
  std::shared_ptr<WebCamTexture> CreateTexture(const std::string& deviceName, int requestedWidth = 0,
                                               int requestedHeight = 0) override;

 private:
  std::vector<Device> devices_;
};

}  // namespace bookar
