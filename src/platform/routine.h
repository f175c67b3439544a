#pragma once
// Staged routines: C++20 coroutines that run across frames.
//
//   Routine Blink(float seconds) {            // parameters by value
//     while (true) { Toggle(); co_await WaitForSeconds(seconds); }
//   }
//   StartRoutine(Blink(0.5f));                 // bound to this component
//   RoutineScheduler::Run(Blink(0.5f), this);  // class-wide scheduler
//
// Starting a routine runs its first step at once, up to its first wait. A
// routine that is stopped while it runs finishes its current step and is
// never resumed; its frame is freed at the end of the frame. Never write a
// routine as a lambda with captures: the captures live in the lambda object,
// not in the coroutine frame, and dangle once the lambda is gone.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/frame_time.h"
#include "platform/object.h"

namespace bookar {

class RoutineRunner;
struct RoutineState;

enum class WaitKind : std::uint8_t { None, NextFrame, Seconds, EndOfFrame, While, Until, Other };

// How a routine ended, as a wait on it sees it.
enum class RoutineEnd : std::uint8_t { Running, Finished, Stopped, Failed };

class Routine {
 public:
  struct promise_type {
    // Everything the runner looks at each frame lives here, in the coroutine
    // frame, so a frame's pass touches nothing else per routine.
    WaitKind wait = WaitKind::None;  // None while on the call stack and once ended
    bool ended = false;              // stopped or finished: never resumed again
    std::uint64_t waitFrame = 0;  // frame in which the current wait began
    union {                       // what the current wait waits for
      double wakeTime = 0;                      // Seconds
      std::uint64_t waitEof;                    // EndOfFrame: end-of-frame count at the start
      const std::function<bool()>* condition;   // While, Until: held by the control block
      const RoutineState* other;                // Other: kept alive by the control block
    };
    const LifeToken* guard = nullptr;  // resumed only while its object lives
    // LifeToken::Ends() when the guard was last seen alive: while it has not
    // moved, no object has died since, so the guard need not be read.
    std::uint64_t guardSeen = ~std::uint64_t{0};
    RoutineRunner* runner = nullptr;
    const Time* clockOf = nullptr;  // the runner's engine clock (set when started)
    // The block that handles share; it outlives the frame.
    std::shared_ptr<RoutineState> control;

    // Frames come from the current engine's block pool (platform/block_pool.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* frame) noexcept;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    inline void BeginWait(WaitKind kind) noexcept;
    inline const Time& clock() const noexcept;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  Routine& operator=(Routine&& o) noexcept;
  ~Routine();
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;

  bool Valid() const { return static_cast<bool>(handle_); }
  Handle Release() {
    Handle h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  Handle handle_;
};

// What handles see of a started routine. Touched only when it starts, stops
// or finishes; it outlives the routine's frame.
struct RoutineState {
  Routine::Handle handle;  // null once the frame is freed
  bool stopped = false;    // never resumed again
  bool finished = false;   // ran to its end
  bool failed = false;     // ended by an exception (logged with its owner)
  // What the failure report names: the component it runs on, or the guard.
  std::shared_ptr<LifeToken> owner;
  std::shared_ptr<LifeToken> guard;  // keeps the frame's guard pointer valid
  RoutineRunner* runner = nullptr;   // null once the frame is freed
  // What a condition wait or a wait on another routine needs while it waits.
  // Held here, not in the awaiter: g++ 12 destroys an awaiter temporary of a
  // co_await expression twice when the routine suspends in it, which is
  // harmless only once its members have been moved out.
  std::function<bool()> condition;
  std::shared_ptr<RoutineState> other;

  bool Alive() const { return !stopped && !finished && !failed; }
  RoutineEnd End() const {
    return failed ? RoutineEnd::Failed : finished ? RoutineEnd::Finished
                 : stopped ? RoutineEnd::Stopped : RoutineEnd::Running;
  }
};

// A handle to a started routine; empty when none was started.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool IsRunning() const { return state_ && state_->Alive(); }
  // Running while it runs (and for an empty handle, Stopped).
  RoutineEnd End() const { return state_ ? state_->End() : RoutineEnd::Stopped; }
  bool Failed() const { return state_ && state_->failed; }
  explicit operator bool() const { return static_cast<bool>(state_); }
  const std::shared_ptr<RoutineState>& state() const { return state_; }
  bool operator==(const RoutineHandle& o) const { return state_ == o.state_; }

 private:
  std::shared_ptr<RoutineState> state_;
};

// ---- awaitables ----------------------------------------------------------

namespace detail {
// Shared by every awaiter: records the wait; a stopped routine is never
// resumed whatever it waits for.
inline bool SuspendForWait(Routine::Handle h, WaitKind kind) noexcept {
  h.promise().BeginWait(kind);
  return true;
}
}  // namespace detail

// Waits for a number of seconds of scaled game time: resumes in the first
// frame whose game time has reached the start time plus `seconds` (never in
// the frame it started waiting).
struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) noexcept {
    auto& p = h.promise();
    p.BeginWait(WaitKind::Seconds);
    p.wakeTime = p.clock().time + seconds;
    return true;
  }
  void await_resume() const noexcept {}
};

// Resumes in the next frame's routine phase.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) noexcept { return detail::SuspendForWait(h, WaitKind::NextFrame); }
  void await_resume() const noexcept {}
};

// Resumes at the end of this frame (after rendering), or of the next frame
// when already there.
struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// The condition is tested once per frame, in the routine phase, from the
// frame after the wait begins, until it lets the routine go on.
//
// g++ 12 makes a bitwise duplicate of a lambda written in a co_await
// expression and destroys both, so a capture that owns something (a
// shared_ptr, a string, a std::function) is released twice. Conditions may
// therefore capture only trivially destructible values (this, pointers,
// numbers); the compiler enforces it. The awaiters also move what they hold
// into the routine's control block while it waits.
namespace detail {
template <WaitKind Kind>
struct ConditionWait {
  std::function<bool()> condition;
  Routine::Handle handle{};
  template <typename F>
  explicit ConditionWait(F&& c) : condition(std::forward<F>(c)) {
    static_assert(std::is_trivially_destructible_v<std::decay_t<F>>,
                  "a wait condition may capture only this, pointers and plain values");
  }
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) {
    auto& p = h.promise();
    if (p.ended) return SuspendForWait(h, Kind);  // a stopped routine never goes on
    handle = h;
    p.control->condition = std::move(condition);
    p.BeginWait(Kind);
    p.condition = &p.control->condition;
    return true;
  }
  void await_resume() noexcept {
    if (handle) handle.promise().control->condition = nullptr;
  }
};
}  // namespace detail

struct WaitWhile : detail::ConditionWait<WaitKind::While> {
  using ConditionWait::ConditionWait;
};
struct WaitUntil : detail::ConditionWait<WaitKind::Until> {
  using ConditionWait::ConditionWait;
};

// Waits until another routine has finished, been stopped or failed; goes on
// at once when it already has. `co_await` gives how it ended:
//   if (co_await WaitForRoutine(h) != RoutineEnd::Finished) ...
struct WaitForRoutine {
  RoutineHandle other;
  Routine::Handle handle{};
  explicit WaitForRoutine(RoutineHandle h) : other(std::move(h)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) {
    auto& p = h.promise();
    if (p.ended) return detail::SuspendForWait(h, WaitKind::Other);
    if (!other.IsRunning()) return false;
    handle = h;
    p.control->other = other.state();
    other = RoutineHandle();
    p.BeginWait(WaitKind::Other);
    p.other = p.control->other.get();
    return true;
  }
  RoutineEnd await_resume() noexcept {
    if (!handle) return other.End();
    auto& held = handle.promise().control->other;
    RoutineEnd end = held ? held->End() : RoutineEnd::Stopped;
    held.reset();
    return end;
  }
};

// ---- runners -------------------------------------------------------------

// Owns started routines and resumes them once per frame. The engine has one
// for component-bound routines and one for the routine scheduler.
class RoutineRunner {
 public:
  // `clock` is the engine's; `busy` counts the passes and first steps on
  // the stack of every runner of that engine.
  RoutineRunner(const Time& clock, int& busy) : clock_(&clock), busy_(&busy) {}
  ~RoutineRunner();
  RoutineRunner(const RoutineRunner&) = delete;
  RoutineRunner& operator=(const RoutineRunner&) = delete;

  // Runs the first step now. With a guard, the routine is stopped instead of
  // resumed once the guard's object is destroyed.
  // `owner` (optional) is named when the routine fails.
  RoutineHandle Start(Routine routine, std::shared_ptr<LifeToken> guard = nullptr,
                      std::shared_ptr<LifeToken> owner = nullptr);
  static void Stop(const RoutineHandle& h);
  static void Stop(RoutineState& s);
  void StopAll();

  // Frame phases.
  void ResumeReady();      // routine phase: everything but end-of-frame waits
  void ResumeEndOfFrame(); // end-of-frame phase
  void Sweep();            // safe point: frees the frames of ended routines
  void Clear();            // stops everything and frees every frame (shutdown)

  std::size_t LiveCount() const;
  const Time& clock() const { return *clock_; }

 private:
  friend struct WaitForEndOfFrame;
  void ResumeOne(Routine::Handle h);
  void StopFrame(Routine::promise_type& p);
  void FreeAll();

  std::vector<Routine::Handle> routines_;
  std::vector<Routine::Handle> endOfFrame_;  // waiting for the end-of-frame phase
  std::vector<Routine::Handle> endOfFrameBatch_;
  bool needsSweep_ = false;  // a routine ended since the last sweep
  const Time* clock_;
  // Passes and first steps on the stack, of either runner of the engine:
  // while there are any, no frame is freed and no list is compacted.
  int* busy_;
};

// A routine waits only once started, so it always has its runner.
inline const Time& Routine::promise_type::clock() const noexcept { return *clockOf; }
inline void Routine::promise_type::BeginWait(WaitKind kind) noexcept {
  wait = kind;
  waitFrame = clock().frameCount;
}

inline bool WaitForEndOfFrame::await_suspend(Routine::Handle h) {
  auto& p = h.promise();
  p.BeginWait(WaitKind::EndOfFrame);
  p.waitEof = p.clock().endOfFrameCount;
  if (p.runner && !p.ended) p.runner->endOfFrame_.push_back(h);
  return true;
}

// The class-wide routine scheduler: routines bound to no object (only to an
// optional guard object whose destruction ends them, so a member routine
// never runs on a destroyed component).
class RoutineScheduler {
 public:
  static RoutineHandle Run(Routine routine, const Object* guard = nullptr);
  static void Stop(const RoutineHandle& h);
  static void StopAll();
};

}  // namespace bookar
