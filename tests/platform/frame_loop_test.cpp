/*
 * Pins down the order of work within a frame and which components take part in it. Components,
 * routines, tweens and the engine's phase observer append to one shared trace, which the tests
 * compare with the expected order, while other tests count calls. The numbers rest on frames of
 * 1/60 s and physics steps of 0.02 s. The last part checks that each per-frame hook reaches just
 * the components that override it, also when they are disabled, enabled or destroyed.
 */
#include <ostream>
#include <string>
#include <vector>

#include "platform/tween.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

// Shared by everything that reports in a frame, since only a single list shows their order against
// each other. It outlives a test, so SetUp clears it.
std::vector<std::string> g_trace;

// Writes its hooks and two endless routines to the trace. Physics steps, pause and focus are only
// counted, so they leave no entry in a compared trace.
class Tracer : public Component {
 public:
  Routine EndOfFrameProbe() {
    // Never ends by itself; the wait inside hands control back, giving one entry per frame.
    while (true) {
      co_await WaitForEndOfFrame();
      g_trace.push_back("end-of-frame routine");
    }
  }
  Routine NextFrameProbe() {
    while (true) {
      co_await NextFrame();
      g_trace.push_back("routine");
    }
  }
  int fixed = 0, paused = 0, resumed = 0, focusLost = 0;
 protected:
  void OnStart() override {
    g_trace.push_back("start");
    StartRoutine(NextFrameProbe());
    StartRoutine(EndOfFrameProbe());
  }
  void OnFixedUpdate() override { ++fixed; }
  void OnUpdate() override { g_trace.push_back("update"); }
  void OnLateUpdate() override { g_trace.push_back("late update"); }
  void OnPause(bool p) override { (p ? paused : resumed)++; }
  void OnFocus(bool f) override { focusLost += f ? 0 : 1; }
};

class FrameLoopTest : public EngineTest {
 protected:
  void SetUp() override {
    g_trace.clear();
    // The brackets tell a phase from the hooks and routines that run inside it.
    engine.phaseObserver = [](FramePhase p) { g_trace.push_back(std::string("[") + FramePhaseName(p) + "]"); };
  }
};

TEST_F(FrameLoopTest, PhasesRunInTheDocumentedOrder) {
  Create("t").AddComponent<Tracer>();
  // Lasts a full second, so it is still running in the second frame, the one that is compared.
  engine.tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [](float) { g_trace.push_back("tween"); });
  engine.mainThread().Post([] { g_trace.push_back("main queue task"); });
  engine.Step();  // first frame: start; routines only begin waiting
  // Drops the first frame, which held the start hook and ran the posted task. That is why "[main
  // queue]" has no entry after it in the expected list.
  g_trace.clear();
  engine.Step();
  const std::vector<std::string> expected = {
      "[time]", "[scenes]", "[starts]", "[fixed steps]", "[input]", "[updates]", "update",
      "[routines]", "routine", "[scheduler]", "[tweens]", "tween", "[main queue]",
      "[late updates]", "late update", "[render]", "[end of frame]", "end-of-frame routine",
      "[destruction]"};
  EXPECT_EQ(g_trace, expected);
}

TEST_F(FrameLoopTest, FixedStepsFollowScaledTime) {
  auto& t = Create("t").AddComponent<Tracer>();
  engine.RunFrames(60);  // one second at 1/60
  // One second divided by 0.02 s makes 50 steps.
  EXPECT_EQ(t.fixed, 50);  // 0.02 s physics steps
  EXPECT_NEAR(engine.time().time, 1.0, 1e-9);
  engine.SetTimeScale(0.5);
  engine.RunFrames(60);
  EXPECT_NEAR(engine.time().time, 1.5, 1e-9);
  EXPECT_NEAR(engine.time().unscaledTime, 2.0, 1e-9);
  // Sixty frames at half speed add 0.5 s of scaled time and so 25 steps, which makes 75, while the
  // unscaled time has gone on by a full second.
  EXPECT_EQ(t.fixed, 75);
}

TEST_F(FrameLoopTest, PauseStopsFramesAndTellsComponents) {
  auto& t = Create("t").AddComponent<Tracer>();
  engine.Step();
  engine.SetPaused(true);
  auto before = frame();
  // Frames asked for during a pause are not run and not made up for later: the single step at the
  // end raises the count by just one.
  engine.RunFrames(10);
  EXPECT_EQ(frame(), before);
  engine.SetPaused(true);  // no second event
  engine.SetPaused(false);
  engine.SetFocus(false);
  EXPECT_EQ(t.paused, 1);
  EXPECT_EQ(t.resumed, 1);
  EXPECT_EQ(t.focusLost, 1);
  engine.Step();
  EXPECT_EQ(frame(), before + 1);
}

TEST_F(FrameLoopTest, ComponentsAddedDuringAFrameStartInTheNext) {
  struct Spawner : Component {
    void OnUpdate() override {
      if (!spawned) {
        spawned = true;
        gameObject().scene()->CreateObject("spawned").AddComponent<Tracer>();
      }
    }
    // Limits the spawning to one object, or each further frame would add another.
    bool spawned = false;
  };
  Create("s").AddComponent<Spawner>();
  // Spawns during the updates, when the starts of this frame are already over, so the new
  // component has to wait for the next frame.
  engine.Step();
  g_trace.clear();
  // With the observer on, the first entry would be "[time]"; without it the trace holds only what
  // the component writes.
  engine.phaseObserver = nullptr;
  engine.Step();
  ASSERT_GE(g_trace.size(), 2u);
  EXPECT_EQ(g_trace[0], "start");
  EXPECT_EQ(g_trace[1], "update");
}

// Calls of each per-frame hook, for classes that override them in different ways.
struct HookCalls {
  int fixed = 0, update = 0, late = 0;
  bool operator==(const HookCalls&) const = default;
};
// Lets GoogleTest print the three counts by name when a comparison fails.
std::ostream& operator<<(std::ostream& os, const HookCalls& c) {
  return os << "{fixed " << c.fixed << ", update " << c.update << ", late " << c.late << "}";
}

class UpdateOnly : public Component {
 public:
  HookCalls calls;
 protected:
  void OnUpdate() override { ++calls.update; }
};
class LateInBase : public Component {
 public:
  HookCalls calls;
 protected:
  void OnLateUpdate() override { ++calls.late; }
};
class LateFromBase final : public LateInBase {};  // overrides nothing itself
class PrivateFixed : public Component {
 public:
  HookCalls calls;
 private:
  // Being private does not matter for a virtual call, but the override cannot be named from
  // outside the class, so a check for overrides must cope with that.
  void OnFixedUpdate() override { ++calls.fixed; }
};
class CallsTheDefault : public Component {
 public:
  HookCalls calls;
 protected:
  // Reaching the default from an override must not make the component count as one that has none:
  // it is still called in all 60 frames.
  void OnLateUpdate() override {
    Component::OnLateUpdate();
    ++calls.late;
  }
};
class PublicHooks : public Component {
 public:
  HookCalls calls;
  void OnFixedUpdate() override { ++calls.fixed; }
  void OnUpdate() override { ++calls.update; }
  void OnLateUpdate() override { ++calls.late; }
};

TEST_F(FrameLoopTest, EachPerFrameHookCallsOnlyTheComponentsThatOverrideIt) {
  auto& updateOnly = Create("a").AddComponent<UpdateOnly>();
  auto& lateFromBase = Create("b").AddComponent<LateFromBase>();
  auto& privateFixed = Create("c").AddComponent<PrivateFixed>();
  auto& callsDefault = Create("d").AddComponent<CallsTheDefault>();
  auto& publicHooks = Create("e").AddComponent<PublicHooks>();
  engine.RunFrames(60);  // one second: 60 frames, 50 physics steps
  const struct {
    const char* name;
    // A reference to the live counter of the component, so it must not be read after that
    // component is destroyed further down.
    const HookCalls& got;
    HookCalls want;
  } rows[] = {
      {"update only", updateOnly.calls, {0, 60, 0}},
      {"late update from a base class", lateFromBase.calls, {0, 0, 60}},
      {"private fixed update", privateFixed.calls, {50, 0, 0}},
      {"override calling the default", callsDefault.calls, {0, 0, 60}},
      {"public overrides", publicHooks.calls, {50, 60, 60}},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
  auto lists = engine.FrameHookCount();
  // Fixed update has PrivateFixed and PublicHooks, update has UpdateOnly and PublicHooks, and late
  // update has LateFromBase, CallsTheDefault and PublicHooks.
  EXPECT_EQ(lists.fixedUpdate, 2u);
  EXPECT_EQ(lists.update, 2u);
  EXPECT_EQ(lists.lateUpdate, 3u);

  // Disabled and destroyed components leave the lists; enabled ones come back.
  publicHooks.SetEnabled(false);
  // Takes away the only other component with an update, so with PublicHooks disabled that list
  // must be empty. The reference updateOnly dangles from here on.
  DestroyImmediate(&updateOnly);
  engine.Step();
  lists = engine.FrameHookCount();
  EXPECT_EQ(lists.fixedUpdate, 1u);
  EXPECT_EQ(lists.update, 0u);
  EXPECT_EQ(lists.lateUpdate, 2u);
  EXPECT_EQ(publicHooks.calls.update, 60);
  publicHooks.SetEnabled(true);
  engine.Step();
  // The 60 from before plus one: the frame run while disabled did not count.
  EXPECT_EQ(publicHooks.calls.update, 61);
  EXPECT_EQ(engine.FrameHookCount().update, 1u);
}

}  // namespace
}  // namespace bookar
