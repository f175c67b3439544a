#pragma once
// The video player. Headless playback keeps exact time: preparing takes a
// few frames (while the player's object is active), playing lasts the clip's
// real duration in game time, and the current picture is decoded from the
// file when a media decoder is installed (black frames otherwise).
#include <memory>
#include <set>
#include <string>

#include "platform/assets.h"
#include "platform/scene_object.h"
#include "platform/services/media.h"
#include "platform/services/playback.h"
#include "platform/services/texture.h"

namespace bookar {

// Settings of headless playback, installed as a service; without it a
// prepare takes 3 frames.
struct VideoSettings {
  int prepareFrames = 3;                // frames from Prepare() to prepared (at least 1)
  std::set<std::string> neverPrepared;  // clip names that never become prepared
};

class VideoPlayer : public Component {
 public:
  bool isLooping = false;

  const std::shared_ptr<const VideoClipAsset>& clip() const { return clip_; }
  // Another clip stops the player and releases its prepared state.
  void SetClip(std::shared_ptr<const VideoClipAsset> clip);

  // Starts preparing the clip; nothing while preparing or prepared. A file
  // that cannot be read is logged and the player never becomes prepared.
  void Prepare();
  bool isPrepared() const { return prep_ == Prep::Prepared; }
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
  // The current picture; null until prepared.
  std::shared_ptr<Texture> texture();

 protected:
  void OnUpdate() override;
  // A player whose object is deactivated or that is disabled stops.
  void OnDisable() override { Stop(); }

 private:
  enum class Prep { None, Preparing, Prepared, Failed };
  void StartPlayback(double from);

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
  std::unique_ptr<IVideoReader> reader_;
  bool readerFailed_ = false;
  std::shared_ptr<Texture2D> picture_;
  long long pictureFrame_ = -1;
};

}  // namespace bookar
