#include <string>
#include <vector>

#include "platform/tween.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

std::vector<std::string> g_trace;

class Tracer : public Component {
 public:
  Routine EndOfFrameProbe() {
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
    engine.phaseObserver = [](FramePhase p) { g_trace.push_back(std::string("[") + FramePhaseName(p) + "]"); };
  }
};

TEST_F(FrameLoopTest, PhasesRunInTheDocumentedOrder) {
  Create("t").AddComponent<Tracer>();
  engine.tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [](float) { g_trace.push_back("tween"); });
  engine.mainThread().Post([] { g_trace.push_back("main queue task"); });
  engine.Step();  // first frame: start; routines only begin waiting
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
  EXPECT_EQ(t.fixed, 50);  // 0.02 s physics steps
  EXPECT_NEAR(engine.time().time, 1.0, 1e-9);
  engine.time().timeScale = 0.5;
  engine.RunFrames(60);
  EXPECT_NEAR(engine.time().time, 1.5, 1e-9);
  EXPECT_NEAR(engine.time().unscaledTime, 2.0, 1e-9);
  EXPECT_EQ(t.fixed, 75);
}

TEST_F(FrameLoopTest, PauseStopsFramesAndTellsComponents) {
  auto& t = Create("t").AddComponent<Tracer>();
  engine.Step();
  engine.SetPaused(true);
  auto before = frame();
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
    bool spawned = false;
  };
  Create("s").AddComponent<Spawner>();
  engine.Step();
  g_trace.clear();
  engine.phaseObserver = nullptr;
  engine.Step();
  ASSERT_GE(g_trace.size(), 2u);
  EXPECT_EQ(g_trace[0], "start");
  EXPECT_EQ(g_trace[1], "update");
}

}  // namespace
}  // namespace bookar
