#pragma once
// Reading and writing media files: sound and video headers, video frames,
// still images and PNG. The platform reaches the real libraries only through
// this interface; backends/media implements it. Installed as a service
// (Services::Set<IMediaDecoder>); everything that needs a duration or a
// picture looks it up there and reports a clear error when it is missing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/image.h"

namespace bookar {

struct MediaProbe;

struct VideoInfo {
  double duration = 0;  // seconds
  int width = 0, height = 0;
  double frameRate = 0;
};

// Frames of one open video file, read in any order.
class IVideoReader {
 public:
  virtual ~IVideoReader() = default;
  virtual const VideoInfo& info() const = 0;
  // The frame shown at `seconds` (clamped to the clip), as RGBA.
  virtual bool ReadFrame(double seconds, Image& out, std::string& error) = 0;
};

class IMediaDecoder {
 public:
  virtual ~IMediaDecoder() = default;
  virtual bool AudioDuration(const std::string& file, double& seconds, std::string& error) = 0;
  virtual bool ProbeVideo(const std::string& file, VideoInfo& info, std::string& error) = 0;
  virtual std::unique_ptr<IVideoReader> OpenVideo(const std::string& file, std::string& error) = 0;
  // PNG or JPEG, as RGBA.
  virtual bool DecodeImage(const std::string& file, Image& out, std::string& error) = 0;
  virtual bool EncodePng(const Image& image, std::vector<std::uint8_t>& out, std::string& error) = 0;
};

// A clip's duration: the one read when the catalogue was loaded, or read
// now through the decoder. False with the reason when it cannot be known.
bool ResolveAudioDuration(const AudioEventAsset& clip, double& seconds, std::string& error);
bool ResolveVideoInfo(const VideoClipAsset& clip, VideoInfo& info, std::string& error);

// The catalogue's probe, served by a decoder.
MediaProbe MakeMediaProbe(std::shared_ptr<IMediaDecoder> decoder);

}  // namespace bookar
