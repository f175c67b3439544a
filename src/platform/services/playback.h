#pragma once
// Shared timing of everything that plays in game time (sounds, audio
// sources, videos, particle systems): a position that advances with the
// engine's scaled game time at a rate, and can be paused and moved.
// Positions are computed when asked, so nothing needs a per-frame update
// and a run on the fixed step is exact.
#include <functional>
#include <memory>

#include "platform/engine.h"

namespace bookar {

// Scaled game time of the current engine's frame (0 without an engine).
double GameTime();

// Slack for comparing positions against durations on the fixed step, where
// a sum of steps can miss a whole number by a rounding error.
inline constexpr double kPlaybackEpsilon = 1e-6;

class PlaybackClock {
 public:
  void Start(double now, double from = 0);
  void Pause(double now);
  void Resume(double now);
  void Stop();  // position 0, not running
  void Seek(double now, double position);
  void SetRate(double now, double rate);

  double Position(double now) const;
  double rate() const { return rate_; }
  bool running() const { return running_; }

 private:
  double base_ = 0;    // position at the anchor
  double anchor_ = 0;  // game time of the anchor
  double rate_ = 1;
  bool running_ = false;
};

// A phase hook owned by a service that may outlive its engine (tests keep
// shared pointers to headless services). The hook stays registered while
// both live; when the owner goes first the hook removes itself the next
// time it runs, so nothing ever calls into a freed owner or engine.
class ScopedPhaseHook {
 public:
  ScopedPhaseHook() = default;
  ScopedPhaseHook(Engine& engine, FramePhase phase, std::function<void()> fn);
  ~ScopedPhaseHook();
  ScopedPhaseHook(const ScopedPhaseHook&) = delete;
  ScopedPhaseHook& operator=(const ScopedPhaseHook&) = delete;

 private:
  std::shared_ptr<std::function<void()>> fn_;
};

}  // namespace bookar
