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

#include "platform/check.h"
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
  // What the runner looks at each frame lives in its packed list
  // (RoutineRunner::Slot), so a frame pass touches a routine's frame only to
  // resume it; the promise says only where that slot is, for the awaiters.
  struct promise_type {
    RoutineRunner* runner = nullptr;  // set when started
    std::uint32_t slot = 0;           // its place in the runner's list

    // Frames come from the current engine's block pool (platform/block_pool.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;

    // Tells the runner at once that the routine has finished.
    struct FinalStep {
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() const noexcept {}
    };

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalStep final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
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

// What handles see of a started routine. Touched only when it starts, stops,
// finishes or waits on a condition or another routine; it outlives the
// routine's frame.
struct RoutineState {
  bool stopped = false;    // never resumed again
  bool finished = false;   // ran to its end
  bool failed = false;     // ended by an exception (logged with its owner)
  std::uint32_t slot = 0;  // its place in its runner's list, while it has a runner
  RoutineRunner* runner = nullptr;   // null once the frame is freed
  // What the failure report names: the component it runs on, or the guard.
  std::shared_ptr<LifeToken> owner;
  std::shared_ptr<LifeToken> guard;  // resumed only while its object lives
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

// ---- runners -------------------------------------------------------------

// Owns started routines and resumes them once per frame. The engine has one
// for component-bound routines and one for the routine scheduler.
class RoutineRunner {
 public:
  // What the runner keeps of one routine, packed in start order (16 bytes):
  // what a frame pass reads to decide whether the routine goes on.
  struct Slot {
    Routine::Handle handle;  // null once the frame is freed
    // Low bits of the frame in which it started. A wait is never over in the
    // frame it began, and only a first wait can begin before the pass of
    // the frame it begins in (later ones begin in this runner's passes, or
    // in its end-of-frame phase, after them); a routine still waiting
    // exactly 2^32 frames after its start goes on one frame late.
    std::uint32_t startFrame = 0;
    WaitKind wait = WaitKind::None;  // None while on the call stack and once ended
    bool ended = false;              // stopped or finished: never resumed again
    bool guarded = false;            // stopped once its state's guard dies
  };
  // Beside each slot, what its wait waits for, read only for waits that
  // need it.
  union WaitFor {
    double wakeTime = 0;                     // Seconds
    std::uint64_t waitEof;                   // EndOfFrame: end-of-frame count at the start
    const std::function<bool()>* condition;  // While, Until: held by the state
    const RoutineState* other;               // Other: kept alive by the state
  };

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

  // For the awaiters, from inside a started routine's step: marks it as
  // waiting for `kind`, and gives what it waits for; null when it has been
  // stopped (it is never resumed, whatever it waits for).
  static WaitFor* BeginWait(Routine::Handle h, WaitKind kind) noexcept;
  static RoutineState& StateOf(Routine::Handle h) noexcept;
  static void WaitForEndOfFrame(Routine::Handle h);

 private:
  friend struct Routine::promise_type::FinalStep;
  static RoutineRunner& RunnerOf(Routine::Handle h) noexcept;
  void Resume(std::uint32_t i);
  void Finished(std::uint32_t i) noexcept;
  void StopSlot(std::uint32_t i);
  bool GuardGone(std::uint32_t i) const;
  void Compact();
  void FreeAll();

  std::vector<Slot> slots_;
  std::vector<WaitFor> waitFor_;  // beside each slot
  // Beside each slot, its state (owned here while the frame lives).
  std::vector<std::shared_ptr<RoutineState>> states_;
  std::vector<std::uint32_t> ended_;  // slots ended since the last sweep
  std::size_t holes_ = 0;             // slots whose frames are freed, until compacted
  std::vector<std::uint32_t> endOfFrame_;  // slots waiting for the end-of-frame phase
  std::vector<std::uint32_t> endOfFrameBatch_;
  // LifeToken::Ends() when every guard was last seen alive: while it has not
  // moved, no object has died since, so no guard need be read.
  std::uint64_t guardsSeen_ = ~std::uint64_t{0};
  bool needsSweep_ = false;  // a routine ended since the last sweep
  const Time* clock_;
  // Passes and first steps on the stack, of either runner of the engine:
  // while there are any, no frame is freed and no list is compacted.
  int* busy_;
};

inline RoutineRunner& RoutineRunner::RunnerOf(Routine::Handle h) noexcept {
  RoutineRunner* r = h.promise().runner;
  BOOKAR_CHECK(r, "a routine waited before it was started");
  return *r;
}

inline RoutineRunner::WaitFor* RoutineRunner::BeginWait(Routine::Handle h, WaitKind kind) noexcept {
  RoutineRunner& r = RunnerOf(h);
  const std::uint32_t i = h.promise().slot;
  Slot& s = r.slots_[i];
  if (s.ended) return nullptr;
  s.wait = kind;
  return &r.waitFor_[i];
}

inline RoutineState& RoutineRunner::StateOf(Routine::Handle h) noexcept {
  return *RunnerOf(h).states_[h.promise().slot];
}

// ---- awaitables ----------------------------------------------------------

// Waits for a number of seconds of scaled game time: resumes in the first
// frame whose game time has reached the start time plus `seconds` (never in
// the frame it started waiting).
struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) noexcept {
    if (auto* s = RoutineRunner::BeginWait(h, WaitKind::Seconds))
      s->wakeTime = h.promise().runner->clock().time + seconds;
    return true;
  }
  void await_resume() const noexcept {}
};

// Resumes in the next frame's routine phase.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) noexcept {
    RoutineRunner::BeginWait(h, WaitKind::NextFrame);
    return true;
  }
  void await_resume() const noexcept {}
};

// Resumes at the end of this frame (after rendering), or of the next frame
// when already there.
struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) {
    RoutineRunner::WaitForEndOfFrame(h);
    return true;
  }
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
// into the routine's state while it waits.
namespace detail {
template <WaitKind Kind>
struct ConditionWait {
  std::function<bool()> condition;
  Routine::Handle handle{};  // set once it has suspended
  template <typename F>
  explicit ConditionWait(F&& c) : condition(std::forward<F>(c)) {
    static_assert(std::is_trivially_destructible_v<std::decay_t<F>>,
                  "a wait condition may capture only this, pointers and plain values");
  }
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) {
    auto* s = RoutineRunner::BeginWait(h, Kind);
    if (!s) return true;  // a stopped routine never goes on
    handle = h;
    auto& held = RoutineRunner::StateOf(h).condition;
    held = std::move(condition);
    s->condition = &held;
    return true;
  }
  void await_resume() noexcept {
    if (handle) RoutineRunner::StateOf(handle).condition = nullptr;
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
  Routine::Handle handle{};  // set once it has suspended
  explicit WaitForRoutine(RoutineHandle h) : other(std::move(h)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h) {
    if (RoutineRunner::StateOf(h).stopped) return true;  // a stopped routine never goes on
    if (!other.IsRunning()) return false;
    auto* s = RoutineRunner::BeginWait(h, WaitKind::Other);
    handle = h;
    auto& held = RoutineRunner::StateOf(h).other;
    held = other.state();
    other = RoutineHandle();
    s->other = held.get();
    return true;
  }
  RoutineEnd await_resume() noexcept {
    if (!handle) return other.End();
    auto& held = RoutineRunner::StateOf(handle).other;
    RoutineEnd end = held ? held->End() : RoutineEnd::Stopped;
    held.reset();
    return end;
  }
};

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
