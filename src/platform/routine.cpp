#include "platform/routine.h"

#include <exception>

#include "platform/engine.h"
#include "platform/log.h"

namespace bookar {

namespace {
constexpr double kTimeEpsilon = 1e-7;  // far below a frame; absorbs summed-step rounding
}

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Error(std::string("Exception in staged routine: ") + e.what());
  } catch (...) {
    Log::Error("Exception in staged routine");
  }
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();  // never started
}

namespace detail {
bool SuspendForWait(Routine::Handle h, WaitKind kind) {
  RoutineState* s = h.promise().state;
  if (!s) return true;
  auto& t = Engine::Get().time();
  s->wait = kind;
  s->waitFrame = t.frameCount;
  s->waitEof = t.endOfFrameCount;
  return true;
}
}  // namespace detail

namespace {
RoutineState* StateOf(Routine::Handle h) { return h.promise().state; }
}  // namespace

bool WaitForSeconds::await_suspend(Routine::Handle h) {
  detail::SuspendForWait(h, WaitKind::Seconds);
  if (auto* s = StateOf(h)) s->wakeTime = Engine::Get().time().time + seconds;
  return true;
}

bool NextFrame::await_suspend(Routine::Handle h) { return detail::SuspendForWait(h, WaitKind::NextFrame); }

bool WaitForEndOfFrame::await_suspend(Routine::Handle h) {
  return detail::SuspendForWait(h, WaitKind::EndOfFrame);
}

bool WaitWhile::await_suspend(Routine::Handle h) {
  RoutineState* s = StateOf(h);
  // A stopped routine never goes on, even past a wait that is already over.
  if (s && s->stopped) return detail::SuspendForWait(h, WaitKind::While);
  if (!condition || !condition()) return false;
  detail::SuspendForWait(h, WaitKind::While);
  if (s) s->condition = &condition;
  return true;
}

bool WaitUntil::await_suspend(Routine::Handle h) {
  RoutineState* s = StateOf(h);
  if (s && s->stopped) return detail::SuspendForWait(h, WaitKind::Until);
  if (!condition || condition()) return false;
  detail::SuspendForWait(h, WaitKind::Until);
  if (s) s->condition = &condition;
  return true;
}

bool WaitForRoutine::await_suspend(Routine::Handle h) {
  RoutineState* s = StateOf(h);
  if (s && s->stopped) return detail::SuspendForWait(h, WaitKind::Other);
  if (!other.IsRunning()) return false;
  detail::SuspendForWait(h, WaitKind::Other);
  if (s) s->other = other.state();
  return true;
}

// ---- runner ----------------------------------------------------------------

RoutineRunner::~RoutineRunner() { Clear(); }

void RoutineRunner::Clear() {
  auto all = std::move(routines_);
  routines_.clear();
  for (auto& s : all) {
    s->stopped = true;
    if (s->handle) {
      s->handle.destroy();
      s->handle = nullptr;
    }
  }
}

RoutineHandle RoutineRunner::Start(Routine routine, std::shared_ptr<LifeToken> guard) {
  if (!routine.Valid()) return {};
  auto s = std::make_shared<RoutineState>();
  s->handle = routine.Release();
  s->handle.promise().state = s.get();
  s->guard = std::move(guard);
  s->runner = this;
  routines_.push_back(s);
  ResumeOne(*s);
  return RoutineHandle(s);
}

void RoutineRunner::Stop(RoutineState& s) {
  s.stopped = true;
  s.condition = nullptr;
  s.other.reset();
}

void RoutineRunner::Stop(const RoutineHandle& h) {
  if (h.state()) Stop(*h.state());
}

void RoutineRunner::StopAll() {
  for (std::size_t i = 0; i < routines_.size(); ++i) Stop(*routines_[i]);
}

std::size_t RoutineRunner::LiveCount() const {
  std::size_t n = 0;
  for (auto& s : routines_) n += s->Alive() ? 1 : 0;
  return n;
}

void RoutineRunner::ResumeOne(RoutineState& s) {
  s.running = true;
  s.wait = WaitKind::None;
  s.condition = nullptr;
  s.other.reset();
  s.handle.resume();
  s.running = false;
  if (s.handle.done()) s.finished = true;
}

bool RoutineRunner::Ready(const RoutineState& s) const {
  auto& t = Engine::Get().time();
  if (t.frameCount <= s.waitFrame) return false;  // never in the frame the wait began
  switch (s.wait) {
    case WaitKind::NextFrame: return true;
    case WaitKind::Seconds: return t.time + kTimeEpsilon >= s.wakeTime;
    case WaitKind::While: return !s.condition || !(*s.condition)();
    case WaitKind::Until: return !s.condition || (*s.condition)();
    case WaitKind::Other: return !s.other || !s.other->Alive();
    case WaitKind::EndOfFrame:
    case WaitKind::None: return false;
  }
  return false;
}

void RoutineRunner::ResumeReady() {
  // Routines started during this pass are looked at from the next frame on.
  const std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState& s = *routines_[i];
    if (!s.Alive() || s.running || s.wait == WaitKind::EndOfFrame) continue;
    if (s.guard && !s.guard->target) {
      Stop(s);
      continue;
    }
    if (Ready(s) && s.Alive()) ResumeOne(s);
  }
}

void RoutineRunner::ResumeEndOfFrame() {
  auto eof = Engine::Get().time().endOfFrameCount;
  const std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState& s = *routines_[i];
    if (!s.Alive() || s.running || s.wait != WaitKind::EndOfFrame) continue;
    if (s.guard && !s.guard->target) {
      Stop(s);
      continue;
    }
    if (eof > s.waitEof) ResumeOne(s);
  }
}

void RoutineRunner::Sweep() {
  std::size_t out = 0;
  for (std::size_t i = 0; i < routines_.size(); ++i) {
    auto& s = routines_[i];
    if (!s->Alive() && !s->running) {
      if (s->handle) {
        s->handle.destroy();
        s->handle = nullptr;
      }
      continue;
    }
    if (out != i) routines_[out] = std::move(s);
    ++out;
  }
  routines_.resize(out);
}

// ---- scheduler -------------------------------------------------------------

RoutineHandle RoutineScheduler::Run(Routine routine, const Object* guard) {
  return Engine::Get().scheduler().Start(std::move(routine), guard ? guard->Life() : nullptr);
}

void RoutineScheduler::Stop(const RoutineHandle& h) { RoutineRunner::Stop(h); }

void RoutineScheduler::StopAll() { Engine::Get().scheduler().StopAll(); }

}  // namespace bookar
