#include "platform/services/video.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/services/locate.h"

namespace bookar {

namespace {
VideoSettings Settings() {
  VideoSettings* s = Service<VideoSettings>();
  return s ? *s : VideoSettings{};
}
}  // namespace

void VideoPlayer::SetClip(std::shared_ptr<const VideoClipAsset> clip) {
  if (clip == clip_) return;
  Stop();
  clip_ = std::move(clip);
}

void VideoPlayer::Prepare() {
  if (!clip_ || prep_ == Prep::Preparing || prep_ == Prep::Prepared || prep_ == Prep::Failed) return;
  std::string error;
  if (!ResolveVideoInfo(*clip_, info_, error)) {
    Log::Error(Cat("Video player on '", ObjectName(), "' cannot prepare \"", clip_->name,
                   "\": cannot read its video file \"", clip_->file, "\": ", error));
    prep_ = Prep::Failed;
    return;
  }
  VideoSettings s = Settings();
  prep_ = Prep::Preparing;
  neverPrepares_ = s.neverPrepared.count(clip_->name) > 0;
  framesLeft_ = std::max(1, s.prepareFrames);
  requestFrame_ = engine().time().frameCount;
}

void VideoPlayer::OnUpdate() {
  if (prep_ != Prep::Preparing || neverPrepares_) return;
  if (engine().time().frameCount <= requestFrame_) return;
  if (--framesLeft_ > 0) return;
  prep_ = Prep::Prepared;
  if (playRequested_) {
    playRequested_ = false;
    StartPlayback(0);
  }
}

void VideoPlayer::Play() {
  if (!clip_) return;
  if (paused_) {
    paused_ = false;
    clock_.Resume(GameTime());
    return;
  }
  if (isPlaying()) return;
  if (prep_ == Prep::Prepared) {
    StartPlayback(0);  // also restarts a clip that ran to its end
    return;
  }
  Prepare();
  if (prep_ == Prep::Preparing) playRequested_ = true;
}

void VideoPlayer::StartPlayback(double from) {
  playing_ = true;
  paused_ = false;
  clock_.Start(GameTime(), from);
}

void VideoPlayer::Pause() {
  if (!playing_ || paused_ || !isPlaying()) return;
  clock_.Pause(GameTime());
  paused_ = true;
}

void VideoPlayer::Stop() {
  playing_ = playRequested_ = paused_ = false;
  clock_.Stop();
  prep_ = Prep::None;
  reader_.reset();
  readerFailed_ = false;
  pictureFrame_ = -1;
}

bool VideoPlayer::isPlaying() const {
  if (playRequested_) return true;
  if (!playing_ || paused_) return false;
  return isLooping || clock_.Position(GameTime()) + kPlaybackEpsilon < info_.duration;
}

double VideoPlayer::time() const {
  if (!playing_) return 0;
  double p = clock_.Position(GameTime());
  if (isLooping && info_.duration > 0) return std::fmod(p, info_.duration);
  return std::min(p, info_.duration);
}

double VideoPlayer::length() const {
  if (info_.duration > 0) return info_.duration;
  return clip_ ? clip_->duration : 0.0;
}

std::shared_ptr<Texture> VideoPlayer::texture() {
  if (prep_ != Prep::Prepared) return picture_;
  if (!picture_) picture_ = std::make_shared<Texture2D>();
  double fps = info_.frameRate > 0 ? info_.frameRate : 30.0;
  long long frame = static_cast<long long>(std::floor(time() * fps + kPlaybackEpsilon));
  if (frame == pictureFrame_) return picture_;
  pictureFrame_ = frame;

  IMediaDecoder* decoder = Service<IMediaDecoder>();
  if (!reader_ && decoder && !readerFailed_) {
    std::string error;
    reader_ = decoder->OpenVideo(clip_->file, error);
    if (!reader_) {
      readerFailed_ = true;
      Log::Error(Cat("Video player on '", ObjectName(), "' cannot decode \"", clip_->file, "\": ", error));
    }
  }
  if (reader_) {
    Image img;
    std::string error;
    if (reader_->ReadFrame(static_cast<double>(frame) / fps, img, error))
      picture_->pixels() = std::move(img);
    else
      Log::Error(Cat("Video player on '", ObjectName(), "' cannot decode a frame of \"", clip_->file, "\": ", error));
  } else if (picture_->pixels().Empty() && info_.width > 0 && info_.height > 0) {
    *picture_ = Texture2D(info_.width, info_.height);
    for (std::size_t i = 3; i < picture_->pixels().pixels.size(); i += 4) picture_->pixels().pixels[i] = 255;
  }
  picture_->name = clip_->name;
  return picture_;
}

}  // namespace bookar
