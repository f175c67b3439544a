/*
 * Finds the length and format of sounds and videos, and wraps a decoder in the functions of a
 * media probe. An authored duration above 0 wins; otherwise the installed decoder measures the
 * file. After a false result the output value is not to be used.
 */
#include "platform/services/media.h"

#include "platform/content/asset_catalogue.h"
#include "platform/engine.h"
#include "platform/services.h"
#include "platform/services/locate.h"

namespace bookar {

bool ResolveAudioDuration(const AudioEventAsset& clip, double& seconds, std::string& error) {
  if (clip.duration > 0) {
    seconds = clip.duration;
    return true;
  }
  if (clip.file.empty()) {
    error = "no sound file";
    return false;
  }
  IMediaDecoder* d = Service<IMediaDecoder>();
  if (!d) {
    error = "no media decoder to read it";
    return false;
  }
  if (!d->AudioDuration(clip.file, seconds, error)) return false;
  // The decoder may succeed on a sound without length, but success here means a duration above 0.
  if (seconds <= 0) {
    error = "the sound is empty";
    return false;
  }
  return true;
}

bool ResolveVideoInfo(const VideoClipAsset& clip, VideoInfo& info, std::string& error) {
  if (clip.duration > 0) {
    // Size and frame rate come from the asset as they stand, without opening the file.
    info = {clip.duration, clip.width, clip.height, clip.frameRate};
    return true;
  }
  if (clip.file.empty()) {
    error = "no video file";
    return false;
  }
  IMediaDecoder* d = Service<IMediaDecoder>();
  if (!d) {
    error = "no media decoder to read it";
    return false;
  }
  if (!d->ProbeVideo(clip.file, info, error)) return false;
  if (info.duration <= 0) {
    error = "the video is empty";
    return false;
  }
  return true;
}

MediaProbe MakeMediaProbe(std::shared_ptr<IMediaDecoder> decoder) {
  MediaProbe p;
  // Each function holds its own reference, which keeps the decoder alive; it must not be null, as
  // they call it unchecked.
  p.audioDuration = [decoder](const std::string& file, double& seconds, std::string& error) {
    return decoder->AudioDuration(file, seconds, error);
  };
  p.videoInfo = [decoder](const std::string& file, VideoClipAsset& clip, std::string& error) {
    // Probing into a local leaves the clip unchanged on failure.
    VideoInfo info;
    if (!decoder->ProbeVideo(file, info, error)) return false;
    clip.duration = info.duration;
    clip.width = info.width;
    clip.height = info.height;
    clip.frameRate = info.frameRate;
    return true;
  };
  p.decodeImage = [decoder](const std::string& file, Image& image, std::string& error) {
    return decoder->DecodeImage(file, image, error);
  };
  return p;
}

}  // namespace bookar
