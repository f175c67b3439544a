/*
 * Runs the game loop and the life cycle of components. Step moves time on, then goes through fixed
 * phases in order, from scene activation and starts through updates to destruction. Components
 * that are live and started sit in per-hook lists, and leaving a list only blanks the slot, so a
 * pass in progress keeps its indices. Destroyed objects are first marked and unlinked, then kept
 * in a graveyard until the end of the frame. Exceptions from component hooks are caught and
 * reported, and an enabled component that threw is disabled.
 */
#include "platform/engine.h"

#include <algorithm>

#include "platform/format.h"

#include "platform/block_pool.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/tween.h"

namespace bookar {

namespace {
// Slack for rounding in summed times, so that a fixed step or a RunFor target reached but for a
// tiny error counts as reached.
constexpr double kTimeEpsilon = 1e-7;
}  // namespace

const char* FramePhaseName(FramePhase p) {
  switch (p) {
    case FramePhase::Time: return "time";
    case FramePhase::Scenes: return "scenes";
    case FramePhase::Starts: return "starts";
    case FramePhase::FixedSteps: return "fixed steps";
    case FramePhase::Input: return "input";
    case FramePhase::Updates: return "updates";
    case FramePhase::Routines: return "routines";
    case FramePhase::Scheduler: return "scheduler";
    case FramePhase::Tweens: return "tweens";
    case FramePhase::MainQueue: return "main queue";
    case FramePhase::LateUpdates: return "late updates";
    case FramePhase::Render: return "render";
    case FramePhase::EndOfFrame: return "end of frame";
    case FramePhase::Destruction: return "destruction";
  }
  return "?";
}

// The first call has no earlier reading to measure from, so it reports one sixtieth of a second.
double RealClock::NextDelta() {
  auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    last_ = now;
    return 1.0 / 60.0;
  }
  double dt = std::chrono::duration<double>(now - last_).count();
  // The true reading is stored even when the result is clamped, so time lost to a stall is dropped
  // and not made up in later frames.
  last_ = now;
  return std::clamp(dt, 0.0, 1.0 / 3.0);  // a stall never jumps time by more than a third of a second
}

Engine::PoolOwner::PoolOwner() : pool(new BlockPool()) {}
Engine::PoolOwner::~PoolOwner() { pool->Retire(); }

void* AllocateEngineBlock(std::size_t size) {
#if BOOKAR_PLAIN_BLOCKS
  return ::operator new(size);
#else
  // Without a current engine the pool passed is null.
  Engine* e = Engine::Current();
  return BlockPool::Allocate(e ? &e->pool() : nullptr, size);
#endif
}

// The size must be the one the block was allocated with, since sized deallocation relies on it.
void FreeEngineBlock(void* block, std::size_t size) noexcept {
#if BOOKAR_PLAIN_BLOCKS
  ::operator delete(block, size);
#else
  BlockPool::Free(block, size);
#endif
}

Engine::Engine(std::unique_ptr<Clock> clock)
    : clock_(std::move(clock)),
      scenes_(new SceneManager(*this)),
      tweens_(std::make_unique<TweenEngine>(time_)),
      services_(std::make_unique<Services>()) {
  // The newest engine becomes the current one. When it goes, the destructor hands that role to the
  // most recently made engine still alive.
  engines_.push_back(this);
  current_ = this;
  // A run starts afresh; an engine made beside a live one (a check, a tool)
  // leaves the running one's class-wide state alone.
  if (engines_.size() == 1) ClassWideState::ResetAll();
}

Engine::~Engine() {
  // Set first, because MakeLive refuses to work from here on: a hook run during teardown cannot
  // bring components to life.
  shuttingDown_ = true;
  routines_.StopAll();
  scheduler_.StopAll();
  for (Scene* scene : {&scenes_->active(), &scenes_->persistent()}) {
    // Destroying a root detaches it from the scene's list, so the loop runs over a copy of
    // references, which turn null if an earlier hook destroyed the object.
    std::vector<Ref<SceneObject>> roots;
    for (auto& r : scene->roots()) roots.emplace_back(r.get());
    for (auto& r : roots)
      if (r) DestroyNow(r.get());
  }
  tweens_->Clear();
  routines_.Clear();
  scheduler_.Clear();
  graveyard_.clear();
  retiredScenes_.clear();
  services_->Clear();
  std::erase(engines_, this);
  current_ = engines_.empty() ? nullptr : engines_.back();
}

// Moves game time forward only. At time scale 2, going from 10 to 16 adds 3 to the unscaled time;
// at scale 0 that clock stays put. Fixed time is not moved, so the next Step catches up: with a
// fixed step of 0.02, skipping one second brings about 50 OnFixedUpdate passes.
void Engine::SkipTimeTo(double gameTime) {
  if (gameTime <= time_.time) return;
  double by = gameTime - time_.time;
  time_.time = gameTime;
  time_.unscaledTime += time_.timeScale > 0 ? by / time_.timeScale : 0;
  Log::SetTime(time_.time);
}

// ---- class-wide state --------------------------------------------------------

std::vector<void (*)()>& ClassWideState::Resets() {
  // A local static is built on first use, so registrations made during static initialization work
  // in whatever order they run.
  static std::vector<void (*)()> resets;
  return resets;
}

bool ClassWideState::Add(void (*reset)()) {
  auto& all = Resets();
  if (std::find(all.begin(), all.end(), reset) == all.end()) all.push_back(reset);
  return true;
}

void ClassWideState::ResetAll() {
  for (auto reset : Resets()) reset();
}

// ---- failures ------------------------------------------------------------------

template <typename F>
void Engine::Guarded(Component& c, const char* hook, F&& call) {
  try {
    call();
  } catch (...) {
    HookFailed(c, hook);
  }
}

// Called from within a catch block, while the exception is still current. The decision to disable
// is taken before the report so that the text and the action agree.
void Engine::HookFailed(Component& c, const char* hook) {
  const bool disable = c.enabled_ && !c.IsDestroyed();
  ReportFailure(&c, hook, CurrentExceptionText(),
                disable ? "the component is disabled" : "the component stays as it is");
  if (disable) c.SetEnabled(false);
}


Engine::FrameHookCounts Engine::FrameHookCount() const {
  // Blanked slots stay in the list until Compact, so they are subtracted.
  auto count = [this](int hook) {
    const HookList& l = hookLists_[hook];
    return l.items.size() - l.holes;
  };
  return {count(Component::kFixedUpdateHook), count(Component::kUpdateHook),
          count(Component::kLateUpdateHook)};
}

// Components that join a list during the pass are called from the next one.
// The loop itself has no handler in it: a throw leaves it, is reported, and
// the pass goes on after the component that threw.
template <typename Call>
void Engine::RunHook(HookList& list, Call call, const char* hook) {
  // The list can grow while hooks run, which may move its storage. Hence the fixed count and
  // access by index, not by iterator.
  const std::size_t n = list.items.size();
  std::size_t i = 0;
  while (i < n) {
    try {
      for (; i < n; ++i)
        if (Component* c = list.items[i]) call(c);
    } catch (...) {
      // The slot is read again because the hook may have taken its component off the list before
      // it threw.
      if (Component* c = list.items[i]) HookFailed(*c, hook);
      ++i;
    }
  }
}

// Ids only go up and are not reused. A hook added while a phase's hooks are running is first
// considered at the next phase entered.
int Engine::AddPhaseHook(FramePhase phase, std::function<void()> hook) {
  hooks_.push_back({nextHook_, phase, std::make_shared<std::function<void()>>(std::move(hook))});
  return nextHook_++;
}

void Engine::RemovePhaseHook(int id) {
  for (auto& h : hooks_)
    if (h.id == id) h.fn = nullptr;  // removed for good at the next compaction
}

// A phase's hooks run before the phase's own work, with phase_ already set to it.
void Engine::Enter(FramePhase p) {
  phase_ = p;
  if (phaseObserver) phaseObserver(p);
  RunHooks(p);
}

void Engine::RunHooks(FramePhase p) {
  for (std::size_t i = 0, n = hooks_.size(); i < n; ++i)
    if (hooks_[i].phase == p && hooks_[i].fn && *hooks_[i].fn) {
      // This copy keeps the function alive while it runs, even if it removes itself or the vector
      // reallocates.
      std::shared_ptr<std::function<void()>> fn = hooks_[i].fn;  // the hook may add or remove hooks
      try {
        (*fn)();
      } catch (...) {
        ReportFailure(nullptr, Cat("A ", FramePhaseName(p), " phase hook"), CurrentExceptionText(),
                      "the hook is removed");
        hooks_[i].fn = nullptr;
      }
    }
}

void Engine::Step() {
  // The clock is not read while paused, so RealClock's first delta afterwards spans the whole
  // pause and is cut by its clamp. A pause set during a frame lets that frame finish.
  if (paused_) return;

  Enter(FramePhase::Time);
  double dt = clock_->NextDelta();
  ++time_.frameCount;
  time_.unscaledDeltaTime = dt;
  time_.unscaledTime += dt;
  time_.deltaTime = dt * time_.timeScale;
  time_.time += time_.deltaTime;
  Log::SetTime(time_.time);  // lines from any thread carry this frame's time

  Enter(FramePhase::Scenes);
  // Components made live here enter the start queue and get OnStart in the next phase of this same
  // frame.
  scenes_->ActivatePending();

  Enter(FramePhase::Starts);
  RunStarts();

  Enter(FramePhase::FixedSteps);
  // Runs as many whole steps as fit and leaves the rest for later: starting level, with a step of
  // 0.02 and a frame of 0.05, two steps run and 0.01 carries over.
  while (time_.fixedTime + time_.fixedDeltaTime <= time_.time + kTimeEpsilon) {
    time_.fixedTime += time_.fixedDeltaTime;
    RunHook(hookLists_[Component::kFixedUpdateHook], [](Component* c) { c->OnFixedUpdate(); }, "OnFixedUpdate");
  }

  Enter(FramePhase::Input);

  Enter(FramePhase::Updates);
  RunHook(hookLists_[Component::kUpdateHook], [](Component* c) { c->OnUpdate(); }, "OnUpdate");

  Enter(FramePhase::Routines);
  routines_.ResumeReady();

  Enter(FramePhase::Scheduler);
  scheduler_.ResumeReady();

  Enter(FramePhase::Tweens);
  tweens_->Advance(time_.deltaTime);

  Enter(FramePhase::MainQueue);
  mainThread_.Drain();  // reports a throwing completion itself

  Enter(FramePhase::LateUpdates);
  RunHook(hookLists_[Component::kLateUpdateHook], [](Component* c) { c->OnLateUpdate(); }, "OnLateUpdate");

  Enter(FramePhase::Render);

  Enter(FramePhase::EndOfFrame);
  ++time_.endOfFrameCount;
  routines_.ResumeEndOfFrame();
  scheduler_.ResumeEndOfFrame();

  Enter(FramePhase::Destruction);
  // The queue is taken out first, so whatever an OnDestroy hook queues waits for the next frame
  // and does not disturb this loop.
  auto queued = std::move(destroyQueue_);
  destroyQueue_.clear();
  for (auto& r : queued)
    if (r) DestroyNow(r.get());
  routines_.Sweep();
  scheduler_.Sweep();
  tweens_->Sweep();
  // Slots may move only here, when no hook list is being walked.
  Compact();
  // Memory is released last, after the sweeps and the compaction, so pointers used by hooks
  // earlier in the frame stayed valid.
  graveyard_.clear();
  retiredScenes_.clear();
}

void Engine::RunFrames(int frames) {
  for (int i = 0; i < frames && !paused_; ++i) Step();
}

// Runs whole frames, so it can overshoot by part of one. The time scale must be above zero:
// otherwise game time stands still and the loop goes on until the engine is paused or the scale
// changes.
void Engine::RunFor(double seconds) {
  double target = time_.time + seconds;
  while (!paused_ && time_.time + kTimeEpsilon < target) Step();
}

void Engine::SetPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  // Handlers may create, disable or destroy components, so the calls go through a copy of
  // references. Components still waiting for OnStart are in the live list and are told too.
  std::vector<Ref<Component>> snapshot;
  for (Component* c : live_)
    if (c) snapshot.emplace_back(c);
  for (auto& r : snapshot)
    if (r) Guarded(*r, "OnPause", [&] { r->OnPause(paused); });
}

void Engine::SetFocus(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  std::vector<Ref<Component>> snapshot;
  for (Component* c : live_)
    if (c) snapshot.emplace_back(c);
  for (auto& r : snapshot)
    if (r) Guarded(*r, "OnFocus", [&] { r->OnFocus(focused); });
}

void Engine::RunStarts() {
  // Components enabled by an OnStart start in the same pass.
  while (!startQueue_.empty()) {
    auto batch = std::move(startQueue_);
    startQueue_.clear();
    for (auto& r : batch) {
      Component* c = r.get();
      if (!c) continue;
      // Cleared before the checks below, so a component disabled while it waited can be queued
      // again by MakeLive.
      c->queuedStart_ = false;
      if (!c->live_ || c->started_) continue;  // queued again when next enabled
      // Marked and enlisted before the call: if OnStart throws or disables the component,
      // MakeNotLive finds its slots and removes it. It also gets its update hooks in this same
      // frame.
      c->started_ = true;
      Enlist(*c);
      Guarded(*c, "OnStart", [c] { c->OnStart(); });
    }
  }
}

// Closes the holes in place and keeps the order: [A, null, C] becomes [A, C], and C's stored slot
// changes from 2 to 1. Stored slots must match positions, or a later removal would miss its entry.
void Engine::Compact() {
  if (liveHoles_ > 0) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < live_.size(); ++i) {
      if (!live_[i]) continue;
      live_[out] = live_[i];
      live_[out]->liveSlot_ = static_cast<std::int32_t>(out);
      ++out;
    }
    live_.resize(out);
    liveHoles_ = 0;
  }
  for (int hook = 0; hook < Component::kFrameHookCount; ++hook) {
    HookList& l = hookLists_[hook];
    if (l.holes == 0) continue;
    std::size_t out = 0;
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      if (!l.items[i]) continue;
      l.items[out] = l.items[i];
      l.items[out]->hookSlots_[hook] = static_cast<std::int32_t>(out);
      ++out;
    }
    l.items.resize(out);
    l.holes = 0;
  }
  std::erase_if(hooks_, [](const Hook& h) { return !h.fn; });
}

void Engine::CreateComponent(Component& c) {
  if (c.created_) return;
  // Set before the call, so OnCreate runs once even if it throws or leads back here.
  c.created_ = true;
  Guarded(c, "OnCreate", [&c] { c.OnCreate(); });
}

void Engine::MakeLive(Component& c) {
  if (c.live_ || shuttingDown_) return;
  c.live_ = true;
  c.liveSlot_ = static_cast<std::int32_t>(live_.size());
  live_.push_back(&c);
  // A component enabled again rejoins its lists at once and gets no second OnStart. One not yet
  // started is queued, and the flag keeps repeated toggling from queuing it twice.
  if (c.started_) {
    Enlist(c);
  } else if (!c.queuedStart_) {
    c.queuedStart_ = true;
    startQueue_.emplace_back(&c);
  }
  // Called last, when the bookkeeping is complete, so the hook may disable its own component.
  Guarded(c, "OnEnable", [&c] { c.OnEnable(); });
}

void Engine::MakeNotLive(Component& c) {
  if (!c.live_) return;
  c.live_ = false;
  if (c.liveSlot_ >= 0 && static_cast<std::size_t>(c.liveSlot_) < live_.size() &&
      live_[c.liveSlot_] == &c) {
    live_[c.liveSlot_] = nullptr;
    ++liveHoles_;
  }
  c.liveSlot_ = -1;
  Delist(c);
  Guarded(c, "OnDisable", [&c] { c.OnDisable(); });
}

// A live, started component joins the lists of the hooks its class overrides.
void Engine::Enlist(Component& c) {
  for (int hook = 0; hook < Component::kFrameHookCount; ++hook) {
    // Bit n of the mask stands for hook n, so hook 2 tests the value 4. A slot of zero or more
    // means already listed, which makes a repeated call harmless.
    if (!(c.frameHooks_ & (1u << hook)) || c.hookSlots_[hook] >= 0) continue;
    auto& items = hookLists_[hook].items;
    c.hookSlots_[hook] = static_cast<std::int32_t>(items.size());
    items.push_back(&c);
  }
}

void Engine::Delist(Component& c) {
  for (int hook = 0; hook < Component::kFrameHookCount; ++hook) {
    std::int32_t& slot = c.hookSlots_[hook];
    if (slot < 0) continue;
    HookList& l = hookLists_[hook];
    if (static_cast<std::size_t>(slot) < l.items.size() && l.items[slot] == &c) {
      // Erasing would shift later entries under a running RunHook and make it skip one.
      l.items[slot] = nullptr;
      ++l.holes;
    }
    slot = -1;
  }
}

// Works in two passes, so every OnCreate made here has run before the first OnEnable. Both passes
// check the state again, because a hook may destroy or deactivate components collected earlier.
void Engine::StartScene(Scene& scene) {
  std::vector<Ref<Component>> all;
  for (auto& root : scene.roots())
    root->ForEachInHierarchy(
        [&](SceneObject& o) {
          for (auto& c : o.components()) all.emplace_back(c.get());
        },
        /*includeInactive=*/false);
  for (auto& r : all) {
    Component* c = r.get();
    if (!c || c->created_ || !c->gameObject().activeInHierarchy()) continue;
    CreateComponent(*c);
  }
  for (auto& r : all) {
    Component* c = r.get();
    if (c && c->created_ && c->enabled_ && !c->live_ && c->gameObject().activeInHierarchy())
      MakeLive(*c);
  }
}

void Engine::QueueDestroy(Object* o) {
  if (auto* so = dynamic_cast<SceneObject*>(o)) {
    if (so->pendingDestroy_) return;
    // Keeps an object from being queued twice. Components have no such flag here; a second entry
    // for one does nothing, since DestroyNow ignores what is already destroyed.
    so->pendingDestroy_ = true;
  }
  destroyQueue_.emplace_back(o);
}

void Engine::DestroyNow(Object* o) {
  if (!o || o->IsDestroyed()) return;
  if (auto* so = dynamic_cast<SceneObject*>(o))
    DestroyObjectTree(*so);
  else if (auto* c = dynamic_cast<Component*>(o))
    DestroyComponent(*c, /*detach=*/true);
}

void Engine::DestroyComponent(Component& c, bool detach) {
  if (c.IsDestroyed()) return;
  // An object cannot exist without its transform, so destroying the transform destroys the object
  // and everything below it.
  if (dynamic_cast<Transform*>(&c)) {
    DestroyObjectTree(c.gameObject());
    return;
  }
  // The order is OnDisable, then routines stopped, then OnDestroy, which runs only if OnCreate was
  // called.
  if (c.live_) MakeNotLive(c);
  c.StopAllRoutines();
  if (c.created_) Guarded(c, "OnDestroy", [&c] { c.OnDestroy(); });
  // OnDestroy may itself have destroyed this component, in which case the rest is already done.
  if (c.IsDestroyed()) return;
  c.MarkDestroyed();
  if (!detach) return;
  auto& comps = c.gameObject().components_;
  auto it = std::find_if(comps.begin(), comps.end(), [&](auto& p) { return p.get() == &c; });
  if (it != comps.end()) {
    // Ownership is taken before the erase, which would otherwise free the component while its own
    // hooks may still be on the call stack.
    auto owned = std::move(*it);
    comps.erase(it);
    Bury(std::move(owned));
  }
}

void Engine::DestroyObjectTree(SceneObject& root) {
  std::vector<Ref<SceneObject>> objects;
  root.ForEachInHierarchy([&](SceneObject& o) { objects.emplace_back(&o); });
  for (auto& r : objects) {
    SceneObject* o = r.get();
    if (!o) continue;
    std::vector<Ref<Component>> comps;
    for (auto& c : o->components_) comps.emplace_back(c.get());
    // Components are not detached one by one, because they stay with their object and are freed
    // along with it.
    for (auto& rc : comps)
      if (rc) DestroyComponent(*rc, /*detach=*/false);
    // The transform is ended by hand, since DestroyComponent would send it straight back to this
    // function.
    o->transform_->StopAllRoutines();
    o->transform_->MarkDestroyed();
    o->MarkDestroyed();
  }
  // Unlink the subtree; memory goes at the safe point.
  std::unique_ptr<SceneObject> owned;
  // The root is owned either by its parent or by its scene. Moving that one pointer takes the
  // whole subtree along.
  if (auto* p = root.parent_) {
    auto& sib = p->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [&](auto& q) { return q.get() == &root; });
    if (it != sib.end()) {
      owned = std::move(*it);
      sib.erase(it);
    }
  } else if (root.scene_) {
    owned = root.scene_->DetachRoot(&root);
  }
  if (owned) Bury(std::move(owned));
}

// Takes ownership and delays the release until Step or the destructor clears the graveyard.
void Engine::Bury(std::unique_ptr<Object> o) {
  if (o) graveyard_.push_back(std::move(o));
}

}  // namespace bookar
