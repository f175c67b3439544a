/*
 * Keeps time for sounds without making any audible: a sound plays while its clock, read against
 * game time, is short of the clip's duration. The manager's Play finds an event record, wraps it
 * in a Sound and appends that to sounds_; calls that walk the list first Prune the sounds that
 * have ended. Sounds share their record with events_, which is how a volume change reaches them.
 * AudioSource applies the same timing to one clip, with its own clock and start offset.
 */
#include "platform/services/audio.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/services/media.h"

namespace bookar {

// ---- HeadlessAudioManager ----------------------------------------------------

class HeadlessAudioManager::Sound final : public ISound {
 public:
  // Pitch is copied into the clock here, so the sound's own SetPitch leaves the shared event
  // alone; volume is read from the event on each call.
  Sound(std::shared_ptr<Event> ev, SceneObject* follow) : ev_(std::move(ev)), follow_(follow), attached_(follow) {
    clock_.SetRate(GameTime(), ev_->pitch);
    clock_.Start(GameTime());
    if (follow) lastPosition_ = follow->transform().position();
  }

  const std::string& event() const override { return ev_->name; }

  // The clock runs in clip seconds, so a 3 s clip at pitch 1.5 ends after 2 s of game time. A
  // looping event ends only by a stop, a finished fade or the loss of its followed object.
  bool IsPlaying() const override {
    double now = GameTime();
    if (stopped_) return false;
    if (attached_ && !follow_) return false;  // the followed object was destroyed
    if (fading_ && now + kPlaybackEpsilon >= fadeEnd_) return false;
    return ev_->loop || clock_.Position(now) + kPlaybackEpsilon < ev_->duration;
  }

  float pitch() const override { return static_cast<float>(clock_.rate()); }
  void SetPitch(float pitch) override { clock_.SetRate(GameTime(), pitch); }

  float volume() const override { return ev_->volume * Gain(GameTime()); }

  // Caches the place on each call, so a sound whose object is gone still reports the last position
  // read.
  Vector3 position() const override {
    if (auto* o = follow_.get()) lastPosition_ = o->transform().position();
    return lastPosition_;
  }

  void Stop(double fade) {
    double now = GameTime();
    if (fade <= 0) {
      stopped_ = true;
      return;
    }
    // With a fade ending at 10.5, a 2 s request at 10.0 would end at 12.0 and is ignored.
    if (fading_ && fadeEnd_ <= now + fade) return;  // a shorter fade is already running
    // Read the gain before the fade fields change: a fade replaced at half volume goes on from 0.5
    // instead of jumping back to 1.
    fadeFrom_ = Gain(now);
    fadeStart_ = now;
    fadeEnd_ = now + fade;
    fading_ = true;
  }

 private:
  // The division relies on Stop setting fading_ only for a fade above zero.
  float Gain(double now) const {
    if (!fading_) return 1;
    double k = 1 - (now - fadeStart_) / (fadeEnd_ - fadeStart_);
    return fadeFrom_ * static_cast<float>(std::clamp(k, 0.0, 1.0));
  }

  std::shared_ptr<Event> ev_;
  PlaybackClock clock_;
  Ref<SceneObject> follow_;
  // Tells a sound that never followed anything from one whose object is gone; follow_ is null in
  // both cases.
  bool attached_;
  mutable Vector3 lastPosition_{0, 0, 0};
  bool stopped_ = false;
  bool fading_ = false;
  double fadeStart_ = 0, fadeEnd_ = 0;
  float fadeFrom_ = 1;
};

void HeadlessAudioManager::AddEvent(std::shared_ptr<const AudioEventAsset> asset) {
  if (!asset) return;
  auto ev = std::make_shared<Event>();
  ev->name = asset->name;
  ev->file = asset->file;
  ev->volume = asset->volume;
  ev->pitch = asset->pitch;
  ev->loop = asset->loop;
  std::string error;
  ev->playable = ResolveAudioDuration(*asset, ev->duration, error);
  if (!ev->playable)
    Log::Error(Cat("Audio event \"", asset->name, "\" cannot play: cannot read its sound file \"", asset->file,
                   "\": ", error));
  // Adding a name again replaces its record, but sounds already playing hold the old one, which
  // SetVolume no longer reaches.
  events_[ev->name] = std::move(ev);
}

void HeadlessAudioManager::AddEvents(const std::map<std::string, std::shared_ptr<const AudioEventAsset>>& events) {
  for (auto& [name, a] : events) AddEvent(a);
}

std::shared_ptr<ISound> HeadlessAudioManager::Play(const std::string& event, SceneObject* follow) {
  requests_.push_back(event);
  Prune();
  auto it = events_.find(event);
  if (it == events_.end()) {
    // The insert succeeds only the first time, so each unknown name is warned about once.
    if (warnedUnknown_.insert(event).second) Log::Warning(Cat("No audio event named \"", event, "\""));
    return nullptr;
  }
  if (!it->second->playable) return nullptr;
  auto s = std::make_shared<Sound>(it->second, follow);
  sounds_.push_back(s);
  return s;
}

// A null event selects every sound. The callback must not add or remove sounds, since the list is
// being iterated.
template <typename F>
void HeadlessAudioManager::ForSounds(const std::string* event, F&& f) {
  Prune();
  for (auto& s : sounds_)
    if (!event || s->event() == *event) f(*s);
}

void HeadlessAudioManager::Stop(const std::string& event, double fadeSeconds) {
  ForSounds(&event, [&](Sound& s) { s.Stop(fadeSeconds); });
  // Drops sounds stopped at once; fading ones stay listed until a later Prune finds their fade
  // over.
  Prune();
}

void HeadlessAudioManager::StopAll(double fadeSeconds) {
  ForSounds(nullptr, [&](Sound& s) { s.Stop(fadeSeconds); });
  Prune();
}

bool HeadlessAudioManager::IsPlaying(const std::string& event) const {
  Prune();
  return std::any_of(sounds_.begin(), sounds_.end(), [&](auto& s) { return s->event() == event; });
}

bool HeadlessAudioManager::HasEvent(const std::string& event) const { return events_.count(event) > 0; }

float HeadlessAudioManager::GetVolume(const std::string& event) const {
  auto it = events_.find(event);
  return it == events_.end() ? 0.0f : it->second->volume;
}

void HeadlessAudioManager::SetVolume(const std::string& event, float volume) {
  auto it = events_.find(event);
  if (it != events_.end()) it->second->volume = volume;
}

std::vector<std::shared_ptr<ISound>> HeadlessAudioManager::PlayingSounds() const {
  Prune();
  return {sounds_.begin(), sounds_.end()};
}

std::vector<HeadlessAudioManager::PlayingEvent> HeadlessAudioManager::Playing() const {
  Prune();
  std::vector<PlayingEvent> out;
  for (auto& s : sounds_) out.push_back({s->event(), s->volume(), s->pitch()});
  return out;
}

// Const because queries call it too, hence the mutable list. Erasing keeps the remaining sounds in
// start order, which Playing() reports.
void HeadlessAudioManager::Prune() const {
  std::erase_if(sounds_, [](auto& s) { return !s->IsPlaying(); });
}

// ---- AudioSource ------------------------------------------------------------------

void AudioSource::Play() {
  if (!clip) return;
  if (!isActiveAndEnabled()) {
    Log::Warning(Cat("Can not play a disabled audio source on '", ObjectName(), "'"));
    return;
  }
  std::string error;
  // Resolved on every Play because clip is a public field that may have changed since the last
  // one.
  if (!ResolveAudioDuration(*clip, duration_, error)) {
    Log::Error(Cat("Audio source on '", ObjectName(), "' cannot play \"", clip->name,
                   "\": cannot read its sound file \"", clip->file, "\": ", error));
    return;
  }
  double now = GameTime();
  clock_.SetRate(now, pitch_);
  clock_.Start(now, startAt_);
  // The offset serves one Play: after SetTime(2) while stopped, the first Play starts at 2 s and
  // the next at 0.
  startAt_ = 0;
  playing_ = true;
}

void AudioSource::Stop() {
  playing_ = false;
  clock_.Stop();
  startAt_ = 0;
}

// playing_ stays set when a clip runs out, so the clock must be checked as well.
bool AudioSource::isPlaying() const {
  return playing_ && (loop || clock_.Position(GameTime()) + kPlaybackEpsilon < duration_);
}

double AudioSource::time() const {
  if (!isPlaying()) return startAt_;
  double p = clock_.Position(GameTime());
  // The clock keeps counting across loops: position 7 in a 3 s clip reads as 1.
  if (loop && duration_ > 0) return std::fmod(p, duration_);
  return std::min(p, duration_);
}

void AudioSource::SetTime(double seconds) {
  if (seconds < 0) seconds = 0;
  if (isPlaying()) {
    clock_.Seek(GameTime(), seconds);
  } else {
    playing_ = false;  // a clip that ran out must not restart by being moved
    startAt_ = seconds;
  }
}

// While stopped the pitch is just stored, and the next Play hands it to the clock.
void AudioSource::SetPitch(float pitch) {
  pitch_ = pitch;
  if (playing_) clock_.SetRate(GameTime(), pitch);
}

}  // namespace bookar
