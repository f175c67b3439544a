/*
 * Plays configured cameras back as live textures whose pictures are made on demand. Starting one
 * only records the engine's frame counters and game time. The first picture asked for while
 * playing loads the sources; from then on the frame count picks a still, or the elapsed time picks
 * a place in the video. The picture is cached per engine frame, so asking twice in one frame does
 * the work once.
 */
#include "platform/services/device_camera.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/services/media.h"
#include "platform/services/playback.h"
#include "platform/services/locate.h"

namespace bookar {

namespace {

constexpr int kUnstartedSize = 16;

class HeadlessWebCamTexture final : public WebCamTexture {
 public:
  // The base class is initialised before device_, so d.name is copied before d is moved from.
  explicit HeadlessWebCamTexture(HeadlessDeviceCameras::Device d) : WebCamTexture(d.name), device_(std::move(d)) {
    name = device_.name;
  }

  void Play() override {
    if (playing_) return;
    Engine& e = Engine::Get();
    playing_ = true;
    startFrame_ = e.time().frameCount;
    startEof_ = e.time().endOfFrameCount;
    startTime_ = e.time().time;
    // Frame indexes restart at 0 here; with the old shown index kept, a restarted texture could
    // take its last picture for the new one.
    shown_ = -1;
  }
  void Stop() override { playing_ = false; }
  bool isPlaying() const override { return playing_; }
  int videoRotationAngle() const override { return device_.rotation; }
  bool videoVerticallyMirrored() const override { return device_.verticallyMirrored; }

  int width() const override { return HasFirstFrame() ? device_.width : kUnstartedSize; }
  int height() const override { return HasFirstFrame() ? device_.height : kUnstartedSize; }

  const Image& image() const override {
    if (!playing_) return frame_;
    Engine& e = Engine::Get();
    long long index = static_cast<long long>(e.time().frameCount - startFrame_);
    if (index == shown_) return frame_;
    shown_ = index;
    Load();
    if (!stills_.empty()) {
      // The index counts engine frames, not calls: with 3 stills, frame 4 after the start shows 4
      // % 3 = 1, the second still.
      frame_ = stills_[static_cast<std::size_t>(index) % stills_.size()];
    } else if (reader_) {
      double d = reader_->info().duration;
      double t = e.time().time - startTime_;
      std::string error;
      // Loops the video: 6 s into a 2.5 s clip reads at 1 s. A length of 0 reads at 0, since fmod
      // by 0 gives no number.
      if (!reader_->ReadFrame(d > 0 ? std::fmod(t, d) : 0, frame_, error)) {
        Fail(device_.videoFile, error);
        reader_.reset();  // reported once; grey frames from here on
      }
    }
    if (frame_.Empty()) {
      frame_.width = device_.width;
      frame_.height = device_.height;
      frame_.channels = 4;
      frame_.pixels.assign(static_cast<std::size_t>(device_.width) * device_.height * 4, 128);
      for (std::size_t i = 3; i < frame_.pixels.size(); i += 4) frame_.pixels[i] = 255;
    }
    return frame_;
  }

 private:
  bool HasFirstFrame() const { return playing_ && Engine::Get().time().endOfFrameCount > startEof_; }

  void Load() const {
    if (loaded_) return;
    // Set before any work, so a failed load is not retried and logged again on each frame.
    loaded_ = true;
    IMediaDecoder* decoder = Service<IMediaDecoder>();
    if ((!device_.imageFiles.empty() || !device_.videoFile.empty()) && !decoder) {
      Fail(device_.name, "no media decoder to read its frames");
      return;
    }
    for (const auto& file : device_.imageFiles) {
      Image img;
      std::string error;
      if (decoder->DecodeImage(file, img, error))
        stills_.push_back(std::move(img));
      else
        Fail(file, error);
    }
    // The video is opened only when not one still could be decoded.
    if (stills_.empty() && !device_.videoFile.empty()) {
      std::string error;
      reader_ = decoder->OpenVideo(device_.videoFile, error);
      if (!reader_) Fail(device_.videoFile, error);
    }
  }

  void Fail(const std::string& what, const std::string& error) const {
    Log::Error(Cat("Camera \"", device_.name, "\" cannot read \"", what, "\": ", error));
  }

  HeadlessDeviceCameras::Device device_;
  bool playing_ = false;
  std::uint64_t startFrame_ = 0, startEof_ = 0;
  double startTime_ = 0;
  mutable long long shown_ = -1;
  mutable bool loaded_ = false;
  mutable std::vector<Image> stills_;
  mutable std::unique_ptr<IVideoReader> reader_;
  mutable Image frame_;
};

}  // namespace

std::vector<WebCamDevice> HeadlessDeviceCameras::devices() const {
  std::vector<WebCamDevice> out;
  for (auto& d : devices_) out.push_back({d.name, d.isFrontFacing});
  return out;
}

// The requested size is ignored; each call returns a new texture with its own copy of the device.
std::shared_ptr<WebCamTexture> HeadlessDeviceCameras::CreateTexture(const std::string& deviceName, int, int) {
  for (auto& d : devices_)
    if (deviceName.empty() || d.name == deviceName) return std::make_shared<HeadlessWebCamTexture>(d);
  return nullptr;
}

}  // namespace bookar
