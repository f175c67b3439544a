#pragma once
// The engine: one frame loop driving scenes, components, routines and tweens.
//
// Frame order (docs/frame-loop.md):
//   1 time         advance the clock
//   2 scenes       activate a pending scene load
//   3 starts       OnStart of components enabled since the last frame
//   4 fixed steps  OnFixedUpdate per physics step that fits in the elapsed time
//   5 input        the input service takes this frame's touches and sensors
//   6 updates      OnUpdate
//   7 routines     engine routines (bound to components)
//   8 scheduler    routines of the routine scheduler
//   9 tweens       advance every running tween
//  10 main queue   completions posted by worker threads
//  11 late updates OnLateUpdate
//  12 render       render hooks: cameras, captures
//  13 end of frame routines waiting for the end of the frame
//  14 destruction  deferred destruction; frames of ended routines freed
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/check.h"
#include "platform/class_wide_state.h"
#include "platform/frame_time.h"
#include "platform/main_thread_queue.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace bookar {

class BlockPool;
class TweenEngine;
class Services;

enum class FramePhase : std::uint8_t {
  Time, Scenes, Starts, FixedSteps, Input, Updates, Routines, Scheduler, Tweens,
  MainQueue, LateUpdates, Render, EndOfFrame, Destruction
};
const char* FramePhaseName(FramePhase p);

// Where frame time comes from: a fixed step (tests, scripted runs) or the wall clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double NextDelta() = 0;  // unscaled seconds for the frame about to run
};

class FixedStepClock final : public Clock {
 public:
  explicit FixedStepClock(double step = 1.0 / 60.0) : step_(step) {}
  double NextDelta() override { return step_; }
  double step() const { return step_; }

 private:
  double step_;
};

class RealClock final : public Clock {
 public:
  double NextDelta() override;

 private:
  std::chrono::steady_clock::time_point last_{};
  bool started_ = false;
};

class Engine {
 public:
  explicit Engine(std::unique_ptr<Clock> clock = std::make_unique<FixedStepClock>());
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The current engine: the most recently created one that still lives
  // (whichever of several is destroyed first). Get() stops the program when
  // there is none. Components reach their own engine through their scene
  // (Component::engine()); these serve code bound to no scene.
  static Engine& Get() {
    BOOKAR_CHECK(current_, "Engine::Get() with no engine alive");
    return *current_;
  }
  static Engine* Current() { return current_; }

  // The one clock. Only the frame loop advances it; routines, tweens and
  // components all read this same one.
  const Time& time() const { return time_; }
  void SetTimeScale(double scale) { time_.timeScale = scale < 0 ? 0 : scale; }
  void SetTargetFrameRate(int fps) { time_.targetFrameRate = fps; }
  void SetVSyncCount(int count) { time_.vSyncCount = count; }
  void SetFixedDeltaTime(double step) { time_.fixedDeltaTime = step > 0 ? step : time_.fixedDeltaTime; }
  // Moves game time on to `gameTime` without running a frame (a scripted
  // run's clock going on while the application is paused); never backwards.
  void SkipTimeTo(double gameTime);

  // Engine-wide state of a platform service (the live colliders, the shared
  // render textures, the timeline's event resolver): one T per engine, made
  // on first use, destroyed with the engine after its scenes.
  template <typename T>
  T& state() {
    auto& slot = state_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  // Where routine frames and components are allocated (platform/block_pool.h).
  BlockPool& pool() { return *pool_.pool; }
  SceneManager& scenes() { return *scenes_; }
  RoutineRunner& routines() { return routines_; }
  RoutineRunner& scheduler() { return scheduler_; }
  TweenEngine& tweens() { return *tweens_; }
  MainThreadQueue& mainThread() { return mainThread_; }
  Services& services() { return *services_; }

  void Step();               // one frame
  void RunFrames(int frames);
  void RunFor(double seconds);  // frames until game time has advanced by `seconds`

  // Application events. While paused, Step() runs no frame.
  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  void SetFocus(bool focused);
  bool focused() const { return focused_; }

  // Observes each phase as it begins (tests pin the frame order with it).
  std::function<void(FramePhase)> phaseObserver;
  int AddPhaseHook(FramePhase phase, std::function<void()> hook);
  void RemovePhaseHook(int id);

  FramePhase phase() const { return phase_; }
  // Components the frame loop calls for each per-frame hook: live, started,
  // and of a class that overrides that hook.
  struct FrameHookCounts {
    std::size_t fixedUpdate = 0, update = 0, lateUpdate = 0;
  };
  FrameHookCounts FrameHookCount() const;

 private:
  friend class Component;
  friend class SceneObject;
  friend class SceneManager;
  friend void Destroy(Object*);
  friend void DestroyImmediate(Object*);

  void Enter(FramePhase p);
  void RunHooks(FramePhase p);
  void RunStarts();
  void Compact();
  // Runs one of a component's hooks; a hook that throws is reported and
  // the component disabled (docs/frame-loop.md, "When something fails").
  template <typename F> void Guarded(Component& c, const char* hook, F&& call);
  void HookFailed(Component& c, const char* hook);

  // One list per per-frame hook, so a pass calls only components that
  // override it. Removal leaves a hole; holes are closed at the safe point.
  struct HookList {
    std::vector<Component*> items;
    std::size_t holes = 0;
  };
  template <typename Call> void RunHook(HookList& list, Call call, const char* hook);
  void Enlist(Component& c);
  void Delist(Component& c);

  // Component bookkeeping.
  void CreateComponent(Component& c);  // OnCreate, once
  void MakeLive(Component& c);
  void MakeNotLive(Component& c);
  void QueueDestroy(Object* o);
  void DestroyNow(Object* o);
  void DestroyObjectTree(SceneObject& o);
  void DestroyComponent(Component& c, bool detach);
  void Bury(std::unique_ptr<Object> o);
  // A freshly built scene starts: every component is created, then enabled.
  void StartScene(Scene& scene);

  // Retired last of all: every member below frees frames and components
  // into it; blocks that outlive the engine keep it until they go.
  struct PoolOwner {
    PoolOwner();
    ~PoolOwner();
    BlockPool* pool;
  } pool_;
  // Destroyed last: the scenes' components reach it while they are destroyed.
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  std::unique_ptr<Clock> clock_;
  Time time_;
  int routineBusy_ = 0;  // routine passes and first steps on the stack, of both runners
  std::unique_ptr<SceneManager> scenes_;
  RoutineRunner routines_{time_, routineBusy_};
  RoutineRunner scheduler_{time_, routineBusy_};
  std::unique_ptr<TweenEngine> tweens_;
  MainThreadQueue mainThread_;
  std::unique_ptr<Services> services_;

  std::vector<Component*> live_;
  std::size_t liveHoles_ = 0;
  HookList hookLists_[Component::kFrameHookCount];  // indexed by Component::FrameHook
  std::vector<Ref<Component>> startQueue_;
  std::vector<Ref<Object>> destroyQueue_;
  std::vector<std::unique_ptr<Object>> graveyard_;
  std::vector<std::unique_ptr<Scene>> retiredScenes_;
  // Shared, so that running one (which may add or remove hooks) keeps it
  // alive without copying the function each frame.
  struct Hook { int id; FramePhase phase; std::shared_ptr<std::function<void()>> fn; };
  std::vector<Hook> hooks_;
  int nextHook_ = 1;
  FramePhase phase_ = FramePhase::Destruction;
  bool paused_ = false;
  bool focused_ = true;
  bool shuttingDown_ = false;
  static inline std::vector<Engine*> engines_;  // alive, in the order they were created
  static inline Engine* current_ = nullptr;     // engines_.back(), read on every Get()
};

}  // namespace bookar
