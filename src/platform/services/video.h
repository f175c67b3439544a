#pragma once
// The video player. Playback keeps exact game time: preparing takes a few
// frames (while the player's object is active), playing lasts the clip's
// duration. With a media decoder installed, preparing also opens the file
// and decodes its first frame on the video worker (video_frames.h), the
// length and frame rate are the file's, and each frame the picture due at
// the player's time is written into its texture; without one, the texture
// holds a black picture of the clip's size.
#include <memory>
#include <set>
#include <string>

#include "platform/assets.h"
#include "platform/scene_object.h"
#include "platform/services/media.h"
#include "platform/services/playback.h"
#include "platform/services/texture.h"
#include "platform/services/video_frames.h"

namespace bookar {

// Settings of headless playback, installed as a service; without it a
// prepare takes 3 frames.
struct VideoSettings {
  int prepareFrames = 3;                // frames from Prepare() to prepared (at least 1)
  std::set<std::string> neverPrepared;  // clip names that never become prepared
  // False (the fixed step): a frame that is due but not decoded yet is
  // waited for, so every run shows the same pictures on the same frames.
  // True (a live window): the frame loop never waits; the last picture stays
  // up until the due one is ready, and preparing lasts until the file is open.
  bool liveDecoding = false;
};

class VideoPlayer : public Component {
 public:
  bool isLooping = false;

  const std::shared_ptr<const VideoClipAsset>& clip() const { return clip_; }
  // Another clip stops the player and releases its prepared state.
  void SetClip(std::shared_ptr<const VideoClipAsset> clip);

  // Starts preparing the clip; nothing while preparing or prepared. A clip
  // that cannot be opened or decoded (missing, damaged, unsupported) is one
  // warning naming the clip and why; the player never becomes prepared and
  // reports failed(), and error() until it gets another clip.
  void Prepare();
  bool isPrepared() const { return prep_ == Prep::Prepared; }
  bool failed() const { return prep_ == Prep::Failed; }
  // Why the current clip cannot be prepared; empty if it has not failed.
  std::string error() const { return failedClip_ && failedClip_ == clip_ ? error_ : std::string(); }
  // "idle", "preparing", "prepared", "playing", "paused" or "failed".
  const char* StateName() const;
  // Plays once prepared (preparing first when needed); resumes when paused.
  // Counts as playing from this call until the clip has run to its end.
  void Play();
  void Pause();
  // Stops and releases the prepared state.
  void Stop();
  bool isPlaying() const;
  bool isPaused() const { return paused_; }
  double time() const;
  double length() const;
  double frameRate() const { return info_.frameRate; }
  long long frameCount() const;
  // The index of the frame in the texture; -1 before the first.
  long long frame() const { return frame_; }
  // The current picture; null until prepared. One texture per player,
  // written through Texture2D::pixels(), so its revision tells a renderer
  // when to upload it again.
  std::shared_ptr<Texture> texture() { return picture_; }


 protected:
  void OnUpdate() override;
  // A player whose object is deactivated or that is disabled stops.
  void OnDisable() override { Stop(); }

 private:
  enum class Prep { None, Preparing, Prepared, Failed };
  void StartPlayback(double from);
  void Fail(const std::string& reason);
  void BecomePrepared();
  void ShowDueFrame();

  std::shared_ptr<const VideoClipAsset> clip_;
  VideoInfo info_;
  Prep prep_ = Prep::None;
  bool neverPrepares_ = false;
  int framesLeft_ = 0;
  std::uint64_t requestFrame_ = 0;
  bool playRequested_ = false;
  bool playing_ = false;
  bool paused_ = false;
  PlaybackClock clock_;
  bool waitForFrames_ = true;
  std::unique_ptr<VideoFrames> frames_;  // with a decoder: the file's frames
  std::shared_ptr<const VideoClipAsset> failedClip_;  // tried once, not again
  std::string error_;
  std::shared_ptr<Texture2D> picture_;
  long long frame_ = -1;
};

}  // namespace bookar
