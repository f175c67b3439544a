/*
 * Prepares a video clip over several frames, then shows the picture that its clock says is due.
 * Prepare reads the clip's facts and may open a decoder, OnUpdate waits for the frame count and
 * the decoder, and BecomePrepared sets up the picture and starts a play asked for meanwhile. From
 * then on each update calls ShowDueFrame. Stop drops the preparation, so the next Play prepares
 * again.
 */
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

// failedClip_ outlives Stop, which resets prep_, and is how Prepare knows not to try this clip
// again.
void VideoPlayer::Fail(const std::string& reason) {
  prep_ = Prep::Failed;
  playRequested_ = false;
  frames_.reset();
  failedClip_ = clip_;
  error_ = reason;
  Log::Warning(Cat("Video player on '", ObjectName(), "' cannot prepare \"", clip_->name, "\": ", reason));
}

void VideoPlayer::Prepare() {
  if (!clip_ || prep_ == Prep::Preparing || prep_ == Prep::Prepared || prep_ == Prep::Failed) return;
  // A clip that could not be opened is not tried again on every prepare
  // (a gallery prepares on each selection): one warning, one failed state.
  if (failedClip_ == clip_) {
    prep_ = Prep::Failed;
    // A request left standing would make isPlaying() answer true for a clip that can't start.
    playRequested_ = false;
    return;
  }
  std::string error;
  if (!ResolveVideoInfo(*clip_, info_, error)) {
    Fail(clip_->file.empty() ? error : Cat("cannot read its video file \"", clip_->file, "\": ", error));
    return;
  }
  VideoSettings s = Settings();
  prep_ = Prep::Preparing;
  // Such a clip stays in Preparing until Stop, and a play asked of it keeps waiting.
  neverPrepares_ = s.neverPrepared.count(clip_->name) > 0;
  framesLeft_ = std::max(1, s.prepareFrames);
  requestFrame_ = engine().time().frameCount;
  waitForFrames_ = !s.liveDecoding;
  frame_ = -1;
  IMediaDecoder* decoder = engine().services().Get<IMediaDecoder>();
  // Without a decoder or a file the clip still becomes prepared, on the facts in info_ alone.
  if (decoder && !clip_->file.empty() && !neverPrepares_)
    frames_ = std::make_unique<VideoFrames>(engine(), decoder, clip_->file);
}

void VideoPlayer::OnUpdate() {
  if (prep_ == Prep::Prepared) {
    ShowDueFrame();
    return;
  }
  if (prep_ != Prep::Preparing || neverPrepares_) return;
  if (engine().time().frameCount <= requestFrame_) return;
  // The frame of the request doesn't count: with prepareFrames = 3 asked in frame 10, frames 11
  // and 12 return here and frame 13 goes on. At 0 the count is left alone, so later updates only
  // ask whether the decoder has opened.
  if (framesLeft_ > 0 && --framesLeft_ > 0) return;
  if (frames_) {
    bool ok = false;
    std::string error;
    if (!frames_->Opened(waitForFrames_, ok, error)) return;  // live: still opening
    if (!ok) {
      Fail(Cat("cannot decode its video file \"", clip_->file, "\": ", error));
      return;
    }
    // The file's own length and rate, whatever the catalogue said.
    info_ = frames_->info();
    Log::Info(Cat("Video player on '", ObjectName(), "' prepared \"", clip_->name, "\": ", info_.duration, " s, ",
                  frameCount(), " frames of ", info_.width, "x", info_.height, " at ", info_.frameRate, " fps"));
  }
  BecomePrepared();
}

void VideoPlayer::BecomePrepared() {
  prep_ = Prep::Prepared;
  // One texture serves all clips of this player, so whoever holds it sees the next clip too.
  if (!picture_) picture_ = std::make_shared<Texture2D>();
  picture_->name = clip_->name;
  if (frames_) {
    ShowDueFrame();
  } else if (info_.width > 0 && info_.height > 0 &&
             (picture_->width() != info_.width || picture_->height() != info_.height)) {
    // With no frames to decode, an opaque black picture of the clip's size stands in.
    Image& img = picture_->pixels();
    img = Image{info_.width, info_.height, 4, {}};
    img.pixels.assign(static_cast<std::size_t>(info_.width) * info_.height * 4, 0);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  }
  if (playRequested_) {
    playRequested_ = false;
    StartPlayback(0);
  }
}

// The picture due at the player's time, decoded ahead on the video worker.
void VideoPlayer::ShowDueFrame() {
  if (!frames_) return;
  double fps = info_.frameRate > 0 ? info_.frameRate : 30.0;
  // At 25 fps, 1.0 s gives frame 25. A 10 s clip has frames 0 to 249, so its end, which works out
  // as 250, is held at 249. The margin keeps a product just under a whole number from showing the
  // frame before.
  long long due = std::clamp(static_cast<long long>(std::floor(time() * fps + kPlaybackEpsilon)), 0LL,
                             std::max(frameCount() - 1, 0LL));
  if (due == frame_) return;
  Image img;
  long long shown = -1;
  std::string error;
  if (frames_->Take(due, waitForFrames_, img, shown, error)) {
    picture_->pixels() = std::move(img);
    // The frame that was delivered, not the one due: if they differ, the next update asks again.
    frame_ = shown;
  } else if (!error.empty()) {
    Log::Warning(Cat("Video player on '", ObjectName(), "' cannot decode \"", clip_->name, "\" (", clip_->file,
                     ") at ", error, "; the last picture stays"));
  }
}

void VideoPlayer::Play() {
  if (!clip_) return;
  // Comes before the isPlaying() test, which is false while paused and would lead to a restart
  // from 0.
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
  // Prepare may have failed at once, so the request is kept only if there is something to wait
  // for.
  if (prep_ == Prep::Preparing) playRequested_ = true;
}

void VideoPlayer::StartPlayback(double from) {
  playing_ = true;
  paused_ = false;
  clock_.Start(GameTime(), from);
}

void VideoPlayer::Pause() {
  // A play still waiting for preparation isn't paused by this, nor is a clip that has run to its
  // end.
  if (!playing_ || paused_ || !isPlaying()) return;
  clock_.Pause(GameTime());
  paused_ = true;
}

// picture_ is kept, so its holders go on showing the last picture.
void VideoPlayer::Stop() {
  playing_ = playRequested_ = paused_ = false;
  clock_.Stop();
  prep_ = Prep::None;
  frames_.reset();
  frame_ = -1;
}

bool VideoPlayer::isPlaying() const {
  if (playRequested_) return true;
  if (!playing_ || paused_) return false;
  // playing_ stays true after a clip runs out, so the end is read from the clock; a looping clip
  // has none.
  return isLooping || clock_.Position(GameTime()) + kPlaybackEpsilon < info_.duration;
}

double VideoPlayer::time() const {
  if (!playing_) return 0;
  double p = clock_.Position(GameTime());
  // A looping 10 s clip with its clock at 23 s is at 3 s; without looping the time stays at 10.
  if (isLooping && info_.duration > 0) return std::fmod(p, info_.duration);
  return std::min(p, info_.duration);
}

double VideoPlayer::length() const {
  if (info_.duration > 0) return info_.duration;
  return clip_ ? clip_->duration : 0.0;
}

long long VideoPlayer::frameCount() const {
  double fps = info_.frameRate > 0 ? info_.frameRate : 0.0;
  // 2.5 s at 30 fps is 75 frames. A known rate gives at least 1, an unknown one 0.
  return fps > 0 ? std::max(1LL, static_cast<long long>(std::llround(length() * fps))) : 0;
}

const char* VideoPlayer::StateName() const {
  switch (prep_) {
    case Prep::Failed: return "failed";
    case Prep::Preparing: return "preparing";
    case Prep::None: return "idle";
    case Prep::Prepared: break;
  }
  // Asked before isPlaying(), which is false for a paused clip too; one that has ended reads
  // "prepared".
  if (paused_) return "paused";
  return isPlaying() ? "playing" : "prepared";
}

}  // namespace bookar
