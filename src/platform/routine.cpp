#include "platform/routine.h"

#include <exception>

#include "platform/block_pool.h"
#include "platform/engine.h"
#include "platform/failure.h"
#include "platform/log.h"

namespace bookar {

namespace {
constexpr double kRoutineTimeEpsilon = 1e-7;  // far below a frame; absorbs summed-step rounding

using Slot = RoutineRunner::Slot;

// Whether a wait that began in an earlier frame is over.
bool WaitOver(WaitKind wait, const RoutineRunner::WaitFor& w, double time) {
  switch (wait) {
    case WaitKind::NextFrame: return true;
    case WaitKind::Seconds: return time + kRoutineTimeEpsilon >= w.wakeTime;
    case WaitKind::While: return !(*w.condition)();
    case WaitKind::Until: return (*w.condition)();
    case WaitKind::Other: return !w.other->Alive();
    case WaitKind::EndOfFrame:
    case WaitKind::None: return false;
  }
  return false;
}

// Drops every link from the handles' state to a frame about to be freed.
void Detach(RoutineState& c) {
  c.stopped = c.stopped || !c.finished;
  c.runner = nullptr;
  c.condition = nullptr;
  c.other.reset();
}
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) { return AllocateEngineBlock(size); }

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
  FreeEngineBlock(frame, size);
}

// The routine ends as failed: what waits on it sees that, the frame loop goes on.
void Routine::promise_type::unhandled_exception() {
  RoutineState& state = RoutineRunner::StateOf(Handle::from_promise(*this));
  state.failed = true;
  const LifeToken* owner = state.owner ? state.owner.get() : state.guard.get();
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
  while (!slots_.empty()) {
    auto slots = std::move(slots_);
    auto states = std::move(states_);
    slots_.clear();
    states_.clear();
    waitFor_.clear();
    ended_.clear();
    endOfFrame_.clear();
    holes_ = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i].handle) Detach(*states[i]);
    for (const Slot& s : slots)
      if (s.handle) s.handle.destroy();
  }
  needsSweep_ = false;
}

RoutineHandle RoutineRunner::Start(Routine routine, std::shared_ptr<LifeToken> guard,
                                   std::shared_ptr<LifeToken> owner) {
  if (!routine.Valid()) return {};
  const auto i = static_cast<std::uint32_t>(slots_.size());
  auto s = std::make_shared<RoutineState>();
  s->guard = std::move(guard);
  s->owner = std::move(owner);
  s->runner = this;
  s->slot = i;
  Slot& slot = slots_.emplace_back();
  slot.handle = routine.Release();
  slot.guarded = s->guard != nullptr;
  slot.startFrame = static_cast<std::uint32_t>(clock_->frameCount);
  waitFor_.emplace_back();
  slot.handle.promise().runner = this;
  slot.handle.promise().slot = i;
  states_.push_back(s);
  ++*busy_;
  Resume(i);
  --*busy_;
  // A guard seen alive at the last check may have died before this start.
  if (s->guard && !s->guard->target && s->runner == this) StopSlot(s->slot);
  return RoutineHandle(std::move(s));
}

void RoutineRunner::WaitForEndOfFrame(Routine::Handle h) {
  if (WaitFor* w = BeginWait(h, WaitKind::EndOfFrame)) {
    RoutineRunner& r = RunnerOf(h);
    w->waitEof = r.clock_->endOfFrameCount;
    r.endOfFrame_.push_back(h.promise().slot);
  }
}

void RoutineRunner::Stop(RoutineState& s) {
  s.stopped = true;
  if (s.runner) s.runner->StopSlot(s.slot);
}

void RoutineRunner::Stop(const RoutineHandle& h) {
  if (h.state()) Stop(*h.state());
}

void RoutineRunner::StopSlot(std::uint32_t i) {
  Slot& s = slots_[i];
  if (s.ended) return;
  s.ended = true;
  s.wait = WaitKind::None;
  states_[i]->stopped = true;
  ended_.push_back(i);
  needsSweep_ = true;
}

void RoutineRunner::StopAll() {
  for (std::uint32_t i = 0; i < slots_.size(); ++i) StopSlot(i);
}

std::size_t RoutineRunner::LiveCount() const {
  std::size_t n = 0;
  for (const Slot& s : slots_) n += s.ended ? 0 : 1;
  return n;
}

bool RoutineRunner::GuardGone(std::uint32_t i) const {
  return LifeToken::Ends() != guardsSeen_ && !states_[i]->guard->target;
}

void Routine::promise_type::FinalStep::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
  h.promise().runner->Finished(h.promise().slot);
}

void RoutineRunner::Finished(std::uint32_t i) noexcept {
  RoutineState& state = *states_[i];
  state.finished = !state.failed;
  Slot& s = slots_[i];
  s.wait = WaitKind::None;
  if (!s.ended) {
    s.ended = true;
    ended_.push_back(i);
  }
  needsSweep_ = true;
}

inline void RoutineRunner::Resume(std::uint32_t i) {
  Slot& s = slots_[i];
  s.wait = WaitKind::None;  // what a nested pass sees: not resumable now
  s.handle.resume();        // its awaiter or its end (Finished) says what comes next
}

void RoutineRunner::ResumeReady() {
  const auto frame = static_cast<std::uint32_t>(clock_->frameCount);
  const double time = clock_->time;
  const std::uint64_t ends = LifeToken::Ends();
  bool guardsChecked = true;  // every guard read since `ends`, or none needed
  ++*busy_;
  // Routines started during this pass are looked at from the next frame on.
  const auto n = static_cast<std::uint32_t>(slots_.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const Slot& s = slots_[i];  // a resume may grow the list: not held across one
    const WaitKind wait = s.wait;
    if (wait == WaitKind::None) {
      if (s.guarded && !s.ended) guardsChecked = false;  // on the stack
      continue;
    }
    if (s.guarded && GuardGone(i)) {
      StopSlot(i);
      continue;
    }
    if (s.startFrame == frame || wait == WaitKind::EndOfFrame) continue;  // never in the frame the wait began
    // A condition may stop the routine it belongs to.
    if (wait == WaitKind::NextFrame || (WaitOver(wait, waitFor_[i], time) && !slots_[i].ended)) Resume(i);
  }
  if (guardsChecked && LifeToken::Ends() == ends) guardsSeen_ = ends;
  --*busy_;
}

void RoutineRunner::ResumeEndOfFrame() {
  if (endOfFrame_.empty()) return;
  const std::uint64_t eof = clock_->endOfFrameCount;
  ++*busy_;
  // Routines that wait again now queue up for the next frame's end.
  std::vector<std::uint32_t> batch = std::move(endOfFrameBatch_);
  batch.swap(endOfFrame_);
  for (std::uint32_t i : batch) {
    const Slot& s = slots_[i];
    if (s.wait != WaitKind::EndOfFrame) continue;  // stopped meanwhile
    if (s.guarded && GuardGone(i)) {
      StopSlot(i);
      continue;
    }
    if (eof > waitFor_[i].waitEof)
      Resume(i);
    else
      endOfFrame_.push_back(i);  // began waiting in this end-of-frame phase
  }
  batch.clear();
  endOfFrameBatch_ = std::move(batch);
  --*busy_;
}

void RoutineRunner::Sweep() {
  if (!needsSweep_ || *busy_ > 0) return;
  needsSweep_ = false;
  std::erase_if(endOfFrame_, [this](std::uint32_t i) { return slots_[i].ended; });
  std::vector<Routine::Handle> doomed;
  doomed.reserve(ended_.size());
  for (std::uint32_t i : ended_) {
    Detach(*states_[i]);
    states_[i].reset();
    doomed.push_back(slots_[i].handle);
    slots_[i].handle = nullptr;
  }
  holes_ += ended_.size();
  ended_.clear();
  // Freed slots stay as holes, skipped by the passes, until they are a
  // quarter of the list, so a routine that ends moves no other one.
  if (holes_ * 4 >= slots_.size()) Compact();
  // Freeing a frame runs its locals' destructors, which may start and stop
  // routines: the lists are consistent by now.
  for (Routine::Handle h : doomed) h.destroy();
}

void RoutineRunner::Compact() {
  std::vector<std::uint32_t> moved(slots_.size());
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].handle) continue;
    moved[i] = out;
    if (out != i) {
      slots_[out] = slots_[i];
      waitFor_[out] = waitFor_[i];
      slots_[out].handle.promise().slot = out;
      states_[out] = std::move(states_[i]);
      states_[out]->slot = out;
    }
    ++out;
  }
  slots_.resize(out);
  waitFor_.resize(out);
  states_.resize(out);
  for (std::uint32_t& i : endOfFrame_) i = moved[i];  // ended ones are gone already
  holes_ = 0;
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
