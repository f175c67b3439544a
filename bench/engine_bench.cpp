// Per-frame cost of the engine's loops against a bare loop of virtual calls
// doing the same work: 10,000 components updated, routines resumed, tweens run.
// The figure is an engine case's time over its bare loop's (BareLoop for
// components and routines, BareTweenLoop for tweens). Both sides read the
// frame time as the engine's code does. BareCoroutineLoop shows what resuming
// a coroutine costs by itself, whatever runs it.
#include <benchmark/benchmark.h>

#include <coroutine>
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/tween.h"

namespace bookar {
namespace {

constexpr int kCount = 10000;

// The same unit of work everywhere: a little float arithmetic on a member.
struct Work {
  float value = 0;
  void Do(float dt) { value = value * 0.999f + dt; }
};

struct BareBase {
  virtual ~BareBase() = default;
  virtual void Tick(float dt) = 0;
};
struct BareItem final : BareBase {
  Work w;
  void Tick(float dt) override { w.Do(dt); }
};

// A component or routine reads the frame time itself, once per call.
float FrameDelta() { return static_cast<float>(Engine::Get().time().deltaTime); }

void BareLoop(benchmark::State& state) {
  Engine engine;
  engine.Step();
  std::vector<std::unique_ptr<BareBase>> items;
  for (int i = 0; i < kCount; ++i) items.push_back(std::make_unique<BareItem>());
  for (auto _ : state) {
    for (auto& it : items) it->Tick(FrameDelta());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BareLoop);

struct Updater : Component {
  Work w;
  void OnUpdate() override { w.Do(FrameDelta()); }
};

void ComponentUpdates(benchmark::State& state) {
  Engine engine;
  auto& scene = engine.scenes().active();
  for (int i = 0; i < kCount; ++i) scene.CreateObject("o").AddComponent<Updater>();
  engine.Step();
  for (auto _ : state) {
    engine.Step();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ComponentUpdates);

struct Spinner : Component {
  Work w;
  Routine Spin() {
    while (true) {
      w.Do(FrameDelta());
      co_await NextFrame();
    }
  }
};

void RoutinesResumed(benchmark::State& state) {
  Engine engine;
  auto& scene = engine.scenes().active();
  // Half bound to components, half on the scheduler.
  for (int i = 0; i < kCount; ++i) {
    auto& s = scene.CreateObject("o").AddComponent<Spinner>();
    if (i % 2)
      s.StartRoutine(s.Spin());
    else
      RoutineScheduler::Run(s.Spin(), &s);
  }
  engine.Step();
  for (auto _ : state) {
    engine.Step();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(RoutinesResumed);

// The floor of the mechanism itself: the same work in bare coroutines, each
// resumed by a plain loop with no waits, guards or bookkeeping.
struct BareCoroutine {
  struct promise_type {
    BareCoroutine get_return_object() {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
  std::coroutine_handle<promise_type> handle;
};

BareCoroutine BareSpin(Work* w) {
  while (true) {
    w->Do(FrameDelta());
    co_await std::suspend_always();
  }
}

void BareCoroutineLoop(benchmark::State& state) {
  Engine engine;
  engine.Step();
  std::vector<std::unique_ptr<BareItem>> items;
  std::vector<std::coroutine_handle<>> handles;
  for (int i = 0; i < kCount; ++i) {
    items.push_back(std::make_unique<BareItem>());
    handles.push_back(BareSpin(&items.back()->w).handle);
  }
  for (auto _ : state) {
    for (auto h : handles) h.resume();
    benchmark::ClobberMemory();
  }
  for (auto h : handles) h.destroy();
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BareCoroutineLoop);

void TweensRunning(benchmark::State& state) {
  Engine engine;
  auto& scene = engine.scenes().active();
  std::vector<Work> values(kCount);
  for (int i = 0; i < kCount; ++i) {
    auto& o = scene.CreateObject("o");
    // Ping-pong for ever so every tween stays running.
    engine.tweens()
        .Value(&o, 0.0f, 1.0f, 1.0, [w = &values[i]](float v) { w->Do(v); })
        .SetEase(Ease::EaseOutBack)
        .SetLoopPingPong(-1);
  }
  engine.Step();
  for (auto _ : state) {
    engine.Step();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(TweensRunning);

struct BareTween final : BareBase {
  Work w;
  float elapsed = 0;
  void Tick(float dt) override {
    elapsed += dt;
    float t = elapsed - static_cast<float>(static_cast<int>(elapsed));
    w.Do(EaseRatio(Ease::EaseOutBack, t));
  }
};

// The tween engine reads the frame time once per pass.
void BareTweenLoop(benchmark::State& state) {
  Engine engine;
  engine.Step();
  std::vector<std::unique_ptr<BareBase>> items;
  for (int i = 0; i < kCount; ++i) items.push_back(std::make_unique<BareTween>());
  for (auto _ : state) {
    const float dt = FrameDelta();
    for (auto& it : items) it->Tick(dt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BareTweenLoop);

}  // namespace
}  // namespace bookar
