/*
 * Plays a timeline by queueing its event clips in time order and applying the asset at each new
 * time. Play builds the queue, OnUpdate moves the time on, and Evaluate sets the activation tracks
 * and then fires the clips that are due; Finish does the same for the end and resets. Both steps
 * of Evaluate run outside code that may stop, restart or destroy the director. Play and Stop
 * therefore raise generation_, and Evaluate compares it after each such call.
 */
#include "platform/services/timeline.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/failure.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/playback.h"

namespace bookar {

const char* PlayStateName(PlayState s) {
  switch (s) {
    case PlayState::Stopped: return "Stopped";
    case PlayState::Playing: return "Playing";
    case PlayState::Paused: return "Paused";
  }
  return "?";
}

namespace {
struct TimelineEvents {
  PlayableDirector::EventResolver resolver;
};
}  // namespace

void PlayableDirector::SetEventResolver(Engine& engine, EventResolver resolver) {
  engine.state<TimelineEvents>().resolver = std::move(resolver);
}

const PlayableDirector::EventResolver& PlayableDirector::GetEventResolver(Engine& engine) {
  return engine.state<TimelineEvents>().resolver;
}

void PlayableDirector::SetPlayableAsset(std::shared_ptr<const TimelineAsset> asset) {
  if (asset == asset_) return;
  Stop();
  asset_ = std::move(asset);
}

// With the asset already set, nothing is stopped: a paused director resumes and a playing one goes
// on.
void PlayableDirector::Play(std::shared_ptr<const TimelineAsset> asset) {
  SetPlayableAsset(std::move(asset));
  Play();
}

void PlayableDirector::Play() {
  if (state_ == PlayState::Paused) {
    Resume();
    return;
  }
  if (state_ == PlayState::Playing || !asset_) return;

  ++generation_;
  state_ = PlayState::Playing;
  time_ = 0;
  // OnUpdate may still run in this frame; without the hold it would add a whole deltaTime to a
  // start made just now.
  heldFrame_ = engine().time().frameCount;
  pending_.clear();
  next_ = 0;
  for (std::size_t t = 0; t < asset_->tracks.size(); ++t) {
    const auto& track = asset_->tracks[t];
    if (track.kind != TimelineTrack::Kind::Event) continue;
    for (std::size_t c = 0; c < track.clips.size(); ++c) pending_.push_back({track.clips[c].time, t, c});
  }
  // Stable, so clips with equal times fire in track order, then clip order.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) { return a.time < b.time; });

  // A timeline without length is evaluated as its end at once, with no update needed.
  if (asset_->duration <= kPlaybackEpsilon)
    Finish();
  else
    Evaluate(0, false);
}

void PlayableDirector::Stop() {
  ++generation_;
  state_ = PlayState::Stopped;
  time_ = 0;
  pending_.clear();
  next_ = 0;
}

// generation_ stays as it is, so when a clip's call pauses the director, the other clips due in
// that pass still fire.
void PlayableDirector::Pause() {
  if (state_ == PlayState::Playing) state_ = PlayState::Paused;
}

void PlayableDirector::Resume() {
  if (state_ != PlayState::Paused) return;
  state_ = PlayState::Playing;
  heldFrame_ = engine().time().frameCount;
}

// asset_ is set whenever the state is Playing: Play refuses to start without one, and
// SetPlayableAsset stops before it swaps.
void PlayableDirector::OnUpdate() {
  if (state_ != PlayState::Playing) return;
  const Time& clock = engine().time();
  if (clock.frameCount == heldFrame_) return;
  time_ += clock.deltaTime;
  if (time_ + kPlaybackEpsilon >= asset_->duration)
    Finish();
  else
    Evaluate(time_, false);
}

void PlayableDirector::Finish() {
  time_ = asset_->duration;
  // After false, no member may be touched: the director may be gone, or already playing again from
  // 0.
  if (!Evaluate(time_, true)) return;
  state_ = PlayState::Stopped;
  time_ = 0;
  pending_.clear();
  next_ = 0;
}

bool PlayableDirector::Evaluate(double t, bool atEnd) {
  // Summed frame times can fall just short of a clip's time; the margin lets it fire in this frame
  // and not the next.
  const double at = t + kPlaybackEpsilon;
  auto asset = asset_;  // a clip's call may replace it
  Ref<PlayableDirector> self(this);
  const std::uint64_t gen = generation_;
  for (const auto& track : asset->tracks) {
    if (track.kind != TimelineTrack::Kind::Activation) continue;
    auto it = bindings.find(track.name);
    SceneObject* o = it == bindings.end() ? nullptr : it->second.get();
    if (!o) continue;
    // The end itself lies outside start <= at < end, so atEnd makes the exception: in a timeline
    // of 10 s, a track from 4 to 10 stays active at the end, while one from 4 to 8 is switched
    // off.
    bool active = track.start <= at && (at < track.end || (atEnd && track.end + kPlaybackEpsilon >= asset->duration));
    o->SetActive(active);  // may run hooks that stop or destroy this director
    // self is tested first because generation_ can't be read once the director is destroyed.
    if (!self || generation_ != gen) return false;
  }

  while (next_ < pending_.size() && pending_[next_].time <= at) {
    // Copied, and next_ moved on, before the call: the call may clear or rebuild pending_, and a
    // clip that throws is not fired again.
    const Pending p = pending_[next_++];
    const auto& track = asset->tracks[p.track];
    const auto& clip = track.clips[p.clip];
    auto it = bindings.find(track.name);
    SceneObject* target = it == bindings.end() ? nullptr : it->second.get();
    if (!target) {
      Log::Warning(Cat("Timeline \"", asset->name, "\": event track \"", track.name,
                       "\" has no bound object; ", clip.component, ".", clip.operation, " skipped"));
      continue;
    }
    const EventResolver& eventResolver = GetEventResolver(engine());
    if (!eventResolver) {
      Log::Warning(Cat("Timeline \"", asset->name, "\": no event resolver; ", clip.component, ".", clip.operation,
                       " on '", target->name(), "' skipped"));
      continue;
    }
    try {
      auto resolve = eventResolver;  // the call may replace it
      resolve(*target, clip);
    } catch (...) {
      ReportFailure(this, Cat("The timeline event ", clip.component, ".", clip.operation), CurrentExceptionText(),
                    "the timeline goes on");
    }
    if (!self || generation_ != gen) return false;
  }
  return true;
}

}  // namespace bookar
