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
#include <vector>

#include "platform/object.h"

namespace bookar {

class RoutineRunner;
struct RoutineState;

class Routine {
 public:
  struct promise_type {
    RoutineState* state = nullptr;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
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

enum class WaitKind : std::uint8_t { None, NextFrame, Seconds, EndOfFrame, While, Until, Other };

struct RoutineState {
  Routine::Handle handle;
  WaitKind wait = WaitKind::None;
  bool running = false;   // on the call stack right now
  bool stopped = false;   // never resumed again
  bool finished = false;  // ran to its end
  std::uint64_t waitFrame = 0;  // frame in which the current wait began
  std::uint64_t waitEof = 0;    // end-of-frame count when the wait began
  double wakeTime = 0;          // for Seconds
  const std::function<bool()>* condition = nullptr;  // lives in the awaiter
  std::shared_ptr<RoutineState> other;               // for Other
  std::shared_ptr<LifeToken> guard;  // resumed only while this object lives
  RoutineRunner* runner = nullptr;

  bool Alive() const { return !stopped && !finished; }
};

// A handle to a started routine; empty when none was started.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool IsRunning() const { return state_ && state_->Alive(); }
  explicit operator bool() const { return static_cast<bool>(state_); }
  const std::shared_ptr<RoutineState>& state() const { return state_; }
  bool operator==(const RoutineHandle& o) const { return state_ == o.state_; }

 private:
  std::shared_ptr<RoutineState> state_;
};

// ---- awaitables ----------------------------------------------------------

namespace detail {
// Shared by every awaiter: a stopped routine stays suspended for good.
bool SuspendForWait(Routine::Handle h, WaitKind kind);
}  // namespace detail

// Waits for a number of seconds of scaled game time: resumes in the first
// frame whose game time has reached the start time plus `seconds` (never in
// the frame it started waiting).
struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes in the next frame's routine phase.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes at the end of this frame (after rendering), or of the next frame
// when already there.
struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// The condition is tested when the wait begins and then once per frame, in
// the routine phase, until it allows the routine to go on.
struct WaitWhile {
  std::function<bool()> condition;
  explicit WaitWhile(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Waits until another routine has finished or been stopped; goes on at once
// when it already has.
struct WaitForRoutine {
  RoutineHandle other;
  explicit WaitForRoutine(RoutineHandle h) : other(std::move(h)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// ---- runners -------------------------------------------------------------

// Owns started routines and resumes them once per frame. The engine has one
// for component-bound routines and one for the routine scheduler.
class RoutineRunner {
 public:
  RoutineRunner() = default;
  ~RoutineRunner();
  RoutineRunner(const RoutineRunner&) = delete;
  RoutineRunner& operator=(const RoutineRunner&) = delete;

  // Runs the first step now. The guard, if any, must outlive every resume.
  RoutineHandle Start(Routine routine, std::shared_ptr<LifeToken> guard = nullptr);
  static void Stop(const RoutineHandle& h);
  static void Stop(RoutineState& s);
  void StopAll();

  // Frame phases.
  void ResumeReady();      // routine phase: everything but end-of-frame waits
  void ResumeEndOfFrame(); // end-of-frame phase
  void Sweep();            // safe point: frees the frames of ended routines
  void Clear();            // stops everything and frees every frame (shutdown)

  std::size_t LiveCount() const;

 private:
  void ResumeOne(RoutineState& s);
  bool Ready(const RoutineState& s) const;
  std::vector<std::shared_ptr<RoutineState>> routines_;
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
