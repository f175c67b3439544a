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
#include <vector>

#include "platform/main_thread_queue.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace bookar {

class TweenEngine;
class Services;

enum class FramePhase : std::uint8_t {
  Time, Scenes, Starts, FixedSteps, Input, Updates, Routines, Scheduler, Tweens,
  MainQueue, LateUpdates, Render, EndOfFrame, Destruction
};
const char* FramePhaseName(FramePhase p);

struct Time {
  double time = 0;              // scaled game time at this frame
  double deltaTime = 0;         // scaled seconds since the last frame
  double unscaledTime = 0;
  double unscaledDeltaTime = 0;
  double timeScale = 1;
  double fixedDeltaTime = 0.02;
  double fixedTime = 0;
  std::uint64_t frameCount = 0;
  std::uint64_t endOfFrameCount = 0;  // end-of-frame phases begun
  int targetFrameRate = -1;
  int vSyncCount = 1;
};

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

  // The engine of this process (the most recently created one that lives).
  static Engine& Get() { return *current_; }
  static Engine* Current() { return current_; }

  // The frame loop advances frameCount, endOfFrameCount and time; routines
  // read a copy of them (RoutineClock) that it refreshes as it does.
  Time& time() { return time_; }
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
  void SyncRoutineClock() const;

  // One list per per-frame hook, so a pass calls only components that
  // override it. Removal leaves a hole; holes are closed at the safe point.
  struct HookList {
    std::vector<Component*> items;
    std::size_t holes = 0;
  };
  template <typename Call> static void RunHook(HookList& list, Call call);
  void Enlist(Component& c);
  void Delist(Component& c);

  // Component bookkeeping.
  void MakeLive(Component& c);
  void MakeNotLive(Component& c);
  void QueueDestroy(Object* o);
  void DestroyNow(Object* o);
  void DestroyObjectTree(SceneObject& o);
  void DestroyComponent(Component& c, bool detach);
  void Bury(std::unique_ptr<Object> o);
  // A freshly built scene starts: every component is created, then enabled.
  void StartScene(Scene& scene);

  std::unique_ptr<Clock> clock_;
  Time time_;
  std::unique_ptr<SceneManager> scenes_;
  RoutineRunner routines_;
  RoutineRunner scheduler_;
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
  struct Hook { int id; FramePhase phase; std::function<void()> fn; };
  std::vector<Hook> hooks_;
  int nextHook_ = 1;
  FramePhase phase_ = FramePhase::Destruction;
  bool paused_ = false;
  bool focused_ = true;
  bool shuttingDown_ = false;
  Engine* previous_ = nullptr;
  static inline Engine* current_ = nullptr;
};

}  // namespace bookar
