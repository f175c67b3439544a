/*
 * Computes playback positions from a base and the game time since an anchor, and ties a phase hook
 * to its owner through a weak pointer.
 */
#include "platform/services/playback.h"

namespace bookar {

double GameTime() {
  Engine* e = Engine::Current();
  return e ? e->time().time : 0.0;
}

void PlaybackClock::Start(double now, double from) {
  base_ = from;
  anchor_ = now;
  running_ = true;
}

void PlaybackClock::Pause(double now) {
  if (!running_) return;
  base_ = Position(now);
  anchor_ = now;
  running_ = false;
}

void PlaybackClock::Resume(double now) {
  if (running_) return;
  anchor_ = now;
  running_ = true;
}

void PlaybackClock::Stop() {
  base_ = 0;
  running_ = false;
}

void PlaybackClock::Seek(double now, double position) {
  base_ = position;
  anchor_ = now;
}

// Banks the position reached so far, so the new rate counts only from now: 4 seconds at rate 1,
// then 2 at rate 2, give 8 and not 12.
void PlaybackClock::SetRate(double now, double rate) {
  base_ = Position(now);
  anchor_ = now;
  rate_ = rate;
}

double PlaybackClock::Position(double now) const {
  return running_ ? base_ + (now - anchor_) * rate_ : base_;
}

ScopedPhaseHook::ScopedPhaseHook(Engine& engine, FramePhase phase, std::function<void()> fn)
    : fn_(std::make_shared<std::function<void()>>(std::move(fn))) {
  std::weak_ptr<std::function<void()>> weak = fn_;
  // Shared because the callback is built before AddPhaseHook returns the number it needs to remove
  // itself.
  auto id = std::make_shared<int>(0);
  Engine* owner = &engine;
  *id = engine.AddPhaseHook(phase, [weak, id, owner] {
    if (auto f = weak.lock()) {
      (*f)();
    } else {
      owner->RemovePhaseHook(*id);  // runs inside its own engine, which is alive
    }
  });
}

ScopedPhaseHook::~ScopedPhaseHook() = default;

}  // namespace bookar
