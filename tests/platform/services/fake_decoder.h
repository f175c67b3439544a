#pragma once
// A media decoder for platform tests, which cannot link the real one:
// durations and pictures come from tables, unknown files fail.
#include <map>
#include <string>

#include "platform/services/media.h"

namespace bookar::testing {

class FakeDecoder final : public IMediaDecoder {
 public:
  std::map<std::string, double> audio;
  std::map<std::string, VideoInfo> video;
  std::map<std::string, Image> images;
  int audioProbes = 0;

  bool AudioDuration(const std::string& file, double& seconds, std::string& error) override {
    ++audioProbes;
    auto it = audio.find(file);
    if (it == audio.end()) return Fail(error);
    seconds = it->second;
    return true;
  }
  bool ProbeVideo(const std::string& file, VideoInfo& info, std::string& error) override {
    auto it = video.find(file);
    if (it == video.end()) return Fail(error);
    info = it->second;
    return true;
  }
  // Frame n of a video is a 1 x 1 picture whose red value is n.
  std::unique_ptr<IVideoReader> OpenVideo(const std::string& file, std::string& error) override {
    auto it = video.find(file);
    if (it == video.end()) {
      Fail(error);
      return nullptr;
    }
    return std::make_unique<Reader>(it->second);
  }
  bool DecodeImage(const std::string& file, Image& out, std::string& error) override {
    auto it = images.find(file);
    if (it == images.end()) return Fail(error);
    out = it->second;
    return true;
  }
  bool EncodePng(const Image&, std::vector<std::uint8_t>& out, std::string&) override {
    out = {0x89, 'P', 'N', 'G'};
    return true;
  }

 private:
  static bool Fail(std::string& error) {
    error = "no such file";
    return false;
  }
  struct Reader final : IVideoReader {
    explicit Reader(VideoInfo i) : info_(i) {}
    const VideoInfo& info() const override { return info_; }
    bool ReadFrame(double seconds, Image& out, std::string&) override {
      out = Image{1, 1, 4, {static_cast<std::uint8_t>(seconds * info_.frameRate + 0.5), 0, 0, 255}};
      return true;
    }
    VideoInfo info_;
  };
};

}  // namespace bookar::testing
