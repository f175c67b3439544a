#pragma once
// Sound: the audio manager that plays named audio events from the
// catalogue, and audio sources (a clip on a scene object).
//
// The headless manager plays nothing audible but keeps exact time: a sound
// plays for its clip's real duration (read from the sound file) divided by
// its pitch, in scaled game time, unless its event loops. A name the manager
// does not know, or whose file cannot be read, counts as not playing.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/scene_object.h"
#include "platform/services/playback.h"

namespace bookar {

// One sound started by the audio manager.
class ISound {
 public:
  virtual ~ISound() = default;
  virtual const std::string& event() const = 0;
  virtual bool IsPlaying() const = 0;
  virtual float pitch() const = 0;
  virtual void SetPitch(float pitch) = 0;
  // The event's configured volume times any fade running now.
  virtual float volume() const = 0;
  // Where it sounds: the followed object's position, or the origin.
  virtual Vector3 position() const = 0;
};

class IAudioManager {
 public:
  virtual ~IAudioManager() = default;
  // Starts the event; with `follow` the sound moves with that object and
  // ends when it is destroyed. Null when the event cannot be played.
  virtual std::shared_ptr<ISound> Play(const std::string& event, SceneObject* follow = nullptr) = 0;
  // Every sound of the event: at once, or fading out over `fadeSeconds`
  // (it counts as playing until the fade ends).
  virtual void Stop(const std::string& event, double fadeSeconds = 0) = 0;
  virtual void StopAll(double fadeSeconds = 0) = 0;
  virtual bool IsPlaying(const std::string& event) const = 0;
  virtual bool HasEvent(const std::string& event) const = 0;
  // The event's configured volume; a change reaches its sounds that are
  // playing. Unknown events read 0 and ignore writes.
  virtual float GetVolume(const std::string& event) const = 0;
  virtual void SetVolume(const std::string& event, float volume) = 0;
};

class HeadlessAudioManager final : public IAudioManager {
 public:
  // Registers an event. Its duration is the asset's, or is read from its
  // file through the media decoder; when neither works the error is logged
  // and the event stays known but never plays.
  void AddEvent(std::shared_ptr<const AudioEventAsset> asset);
  void AddEvents(const std::map<std::string, std::shared_ptr<const AudioEventAsset>>& events);

  std::shared_ptr<ISound> Play(const std::string& event, SceneObject* follow = nullptr) override;
  void Stop(const std::string& event, double fadeSeconds = 0) override;
  void StopAll(double fadeSeconds = 0) override;
  bool IsPlaying(const std::string& event) const override;
  bool HasEvent(const std::string& event) const override;
  float GetVolume(const std::string& event) const override;
  void SetVolume(const std::string& event, float volume) override;

  // For scripts and tests: every Play request in order (known or not), and
  // the sounds playing now.
  const std::vector<std::string>& requests() const { return requests_; }
  std::vector<std::shared_ptr<ISound>> PlayingSounds() const;
  // What is heard now, one entry per playing sound in start order: its
  // event, its volume (configured volume times any fade) and its pitch.
  struct PlayingEvent {
    std::string event;
    float volume = 1;
    float pitch = 1;
    bool operator==(const PlayingEvent&) const = default;
  };
  std::vector<PlayingEvent> Playing() const;

  struct Event {
    std::string name, file;
    float volume = 1, pitch = 1;
    bool loop = false;
    double duration = 0;
    bool playable = false;
  };

 private:
  class Sound;
  void Prune() const;
  template <typename F> void ForSounds(const std::string* event, F&& f);

  std::map<std::string, std::shared_ptr<Event>> events_;
  mutable std::vector<std::shared_ptr<Sound>> sounds_;
  std::vector<std::string> requests_;
  std::set<std::string> warnedUnknown_;
};

// A clip on a scene object: play, stop, time, looping. Its clip is an audio
// event asset; the event's own volume, pitch and loop are not used here.
class AudioSource : public Component {
 public:
  std::shared_ptr<const AudioEventAsset> clip;
  float volume = 1;
  bool loop = false;

  void Play();
  void Stop();
  bool isPlaying() const;
  // Seconds into the clip; set while stopped, the next Play starts there.
  double time() const;
  void SetTime(double seconds);
  float pitch() const { return pitch_; }
  void SetPitch(float pitch);

 protected:
  void OnDisable() override { Stop(); }

 private:
  PlaybackClock clock_;
  double duration_ = 0;
  double startAt_ = 0;
  bool playing_ = false;
  float pitch_ = 1;
};

}  // namespace bookar
