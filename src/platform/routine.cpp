#include "platform/routine.h"

#include <exception>

#include "platform/block_pool.h"
#include "platform/engine.h"
#include "platform/failure.h"
#include "platform/log.h"

namespace bookar {

namespace {
constexpr double kTimeEpsilon = 1e-7;  // far below a frame; absorbs summed-step rounding

bool GuardGone(Routine::promise_type& p) {
  if (!p.guard) return false;
  const std::uint64_t ends = LifeToken::Ends();
  if (p.guardSeen == ends) return false;
  if (!p.guard->target) return true;
  p.guardSeen = ends;
  return false;
}

// Whether a wait that began in an earlier frame is over.
bool WaitOver(const Routine::promise_type& p, double time) {
  switch (p.wait) {
    case WaitKind::NextFrame: return true;
    case WaitKind::Seconds: return time + kTimeEpsilon >= p.wakeTime;
    case WaitKind::While: return !(*p.condition)();
    case WaitKind::Until: return (*p.condition)();
    case WaitKind::Other: return !p.other->Alive();
    case WaitKind::EndOfFrame:
    case WaitKind::None: return false;
  }
  return false;
}

// Drops every link from the handles' block to a frame about to be freed.
void Detach(Routine::promise_type& p) {
  RoutineState& c = *p.control;
  c.stopped = c.stopped || !c.finished;
  c.handle = nullptr;
  c.runner = nullptr;
  c.condition = nullptr;
  c.other.reset();
}
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) { return AllocateEngineBlock(size); }

void Routine::promise_type::operator delete(void* frame) noexcept { FreeEngineBlock(frame); }

// The routine ends as failed: what waits on it sees that, the frame loop goes on.
void Routine::promise_type::unhandled_exception() {
  control->failed = true;
  const LifeToken* owner = control->owner ? control->owner.get() : guard;
  ReportFailure(owner ? owner->target : nullptr, "A routine", CurrentExceptionText(),
                "the routine ends as failed");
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

// ---- runner ----------------------------------------------------------------

RoutineRunner::~RoutineRunner() { FreeAll(); }

void RoutineRunner::Clear() {
  if (*busy_ > 0) {  // asked from inside a routine or a pass: frames go at the sweep
    StopAll();
    return;
  }
  FreeAll();
}

void RoutineRunner::FreeAll() {
  // Freeing a frame runs its locals' destructors, which may start routines.
  while (!routines_.empty()) {
    auto all = std::move(routines_);
    routines_.clear();
    endOfFrame_.clear();
    for (Routine::Handle h : all) {
      h.promise().ended = true;
      h.promise().wait = WaitKind::None;
      Detach(h.promise());
    }
    for (Routine::Handle h : all) h.destroy();
  }
  needsSweep_ = false;
}

RoutineHandle RoutineRunner::Start(Routine routine, std::shared_ptr<LifeToken> guard,
                                   std::shared_ptr<LifeToken> owner) {
  if (!routine.Valid()) return {};
  Routine::Handle h = routine.Release();
  auto s = std::make_shared<RoutineState>();
  s->handle = h;
  s->guard = std::move(guard);
  s->owner = std::move(owner);
  s->runner = this;
  auto& p = h.promise();
  p.control = s;
  p.guard = s->guard.get();
  p.runner = this;
  p.clockOf = clock_;
  routines_.push_back(h);
  ++*busy_;
  ResumeOne(h);
  --*busy_;
  return RoutineHandle(std::move(s));
}

void RoutineRunner::Stop(RoutineState& s) {
  s.stopped = true;
  if (s.handle) {
    auto& p = s.handle.promise();
    p.ended = true;
    p.wait = WaitKind::None;
  }
  if (s.runner) s.runner->needsSweep_ = true;
}

void RoutineRunner::Stop(const RoutineHandle& h) {
  if (h.state()) Stop(*h.state());
}

void RoutineRunner::StopFrame(Routine::promise_type& p) {
  p.ended = true;
  p.wait = WaitKind::None;
  p.control->stopped = true;
  needsSweep_ = true;
}

void RoutineRunner::StopAll() {
  for (Routine::Handle h : routines_)
    if (!h.promise().ended) StopFrame(h.promise());
}

std::size_t RoutineRunner::LiveCount() const {
  std::size_t n = 0;
  for (Routine::Handle h : routines_) n += h.promise().ended ? 0 : 1;
  return n;
}

void RoutineRunner::ResumeOne(Routine::Handle h) {
  auto& p = h.promise();
  p.wait = WaitKind::None;  // what a nested pass sees: not resumable now
  h.resume();
  if (h.done()) {
    p.ended = true;
    p.control->finished = !p.control->failed;
    needsSweep_ = true;
  } else if (p.ended) {
    p.wait = WaitKind::None;  // stopped during its step: it stays where it waits
  }
}

void RoutineRunner::ResumeReady() {
  const std::uint64_t frame = clock_->frameCount;
  const double time = clock_->time;
  ++*busy_;
  // Routines started during this pass are looked at from the next frame on.
  const std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Routine::Handle h = routines_[i];  // a resume may grow the list
    auto& p = h.promise();
    const WaitKind wait = p.wait;
    if (wait == WaitKind::None || wait == WaitKind::EndOfFrame) continue;
    if (GuardGone(p)) {
      StopFrame(p);
      continue;
    }
    if (frame <= p.waitFrame) continue;  // never in the frame the wait began
    // A condition may stop the routine it belongs to.
    if (wait == WaitKind::NextFrame || (WaitOver(p, time) && !p.ended)) ResumeOne(h);
  }
  --*busy_;
}

void RoutineRunner::ResumeEndOfFrame() {
  if (endOfFrame_.empty()) return;
  const std::uint64_t eof = clock_->endOfFrameCount;
  ++*busy_;
  // Routines that wait again now queue up for the next frame's end.
  std::vector<Routine::Handle> batch = std::move(endOfFrameBatch_);
  batch.swap(endOfFrame_);
  for (Routine::Handle h : batch) {
    auto& p = h.promise();
    if (p.wait != WaitKind::EndOfFrame) continue;  // stopped meanwhile
    if (GuardGone(p)) {
      StopFrame(p);
      continue;
    }
    if (eof > p.waitEof)
      ResumeOne(h);
    else
      endOfFrame_.push_back(h);  // began waiting in this end-of-frame phase
  }
  batch.clear();
  endOfFrameBatch_ = std::move(batch);
  --*busy_;
}

void RoutineRunner::Sweep() {
  if (!needsSweep_ || *busy_ > 0) return;
  needsSweep_ = false;
  auto ended = [](Routine::Handle h) { return h.promise().ended; };
  std::erase_if(endOfFrame_, ended);
  std::vector<Routine::Handle> doomed;
  std::size_t out = 0;
  for (std::size_t i = 0; i < routines_.size(); ++i) {
    Routine::Handle h = routines_[i];
    if (ended(h))
      doomed.push_back(h);
    else
      routines_[out++] = h;
  }
  routines_.resize(out);
  for (Routine::Handle h : doomed) Detach(h.promise());
  for (Routine::Handle h : doomed) h.destroy();
}

// ---- scheduler -------------------------------------------------------------

namespace {
// A guarded routine runs in its guard's engine.
Engine& SchedulerEngine(const Object* guard) {
  if (auto* c = dynamic_cast<const Component*>(guard)) return c->engine();
  if (auto* o = dynamic_cast<const SceneObject*>(guard)) return o->engine();
  return Engine::Get();
}
}  // namespace

RoutineHandle RoutineScheduler::Run(Routine routine, const Object* guard) {
  auto life = guard ? guard->Life() : nullptr;
  return SchedulerEngine(guard).scheduler().Start(std::move(routine), life, life);
}

void RoutineScheduler::Stop(const RoutineHandle& h) { RoutineRunner::Stop(h); }

void RoutineScheduler::StopAll() { Engine::Get().scheduler().StopAll(); }

}  // namespace bookar
