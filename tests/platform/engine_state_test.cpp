// What each engine owns (its clock, routines, colliders, timeline events),
// and the failure policy: a throwing routine, hook or callback is reported and
// ends alone while the frame loop goes on.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/services/physics.h"
#include "platform/services/timeline.h"
#include "platform/tween.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

// The fixture already owns a live engine, which is the oldest one in each test below.
class EngineStateTest : public EngineTest {};

TEST_F(EngineStateTest, TheCurrentEngineIsTheNewestAliveWhicheverGoesFirst) {
  auto second = std::make_unique<Engine>();
  EXPECT_EQ(Engine::Current(), second.get());
  {
    auto third = std::make_unique<Engine>();
    EXPECT_EQ(&Engine::Get(), third.get());
  }
  EXPECT_EQ(Engine::Current(), second.get());
  // The components of each engine's scenes reach their own engine.
  auto& mine = Create("mine");
  auto& theirs = second->scenes().active().CreateObject("theirs");
  // By now second is the current engine, yet mine still belongs to the fixture's. A component
  // finds its engine through the scene it lives in, not through Engine::Current().
  EXPECT_EQ(&mine.engine(), &engine);
  EXPECT_EQ(&theirs.engine(), second.get());
  // Colliders are listed in their own engine only.
  mine.AddComponent<BoxCollider>();
  EXPECT_EQ(Collider::Live(engine).size(), 1u);
  EXPECT_TRUE(Collider::Live(*second).empty());
}

TEST_F(EngineStateTest, DestroyingTheOlderEngineFirstLeavesTheNewerCurrent) {
  auto older = std::make_unique<Engine>();
  auto newer = std::make_unique<Engine>();
  older.reset();
  EXPECT_EQ(Engine::Current(), newer.get());
  newer.reset();
  // With both others gone the current engine falls back to the fixture's, not to the one destroyed
  // earlier.
  EXPECT_EQ(Engine::Current(), &engine);
}

// Notes the engine time at which its wait ends, so a test can compare it with the time the wait
// should have ended.
struct Sleeper : Component {
  std::vector<double> wokeAt;
  Routine Sleep(double s) {
    co_await WaitForSeconds(s);
    wokeAt.push_back(engine().time().time);
  }
};

TEST_F(EngineStateTest, ARoutineStartedAfterTimeMovedWhilePausedWaitsFromTheNewTime) {
  auto& s = Create("s").AddComponent<Sleeper>();
  engine.Step();
  engine.SetPaused(true);
  const double before = engine.time().time;
  engine.SkipTimeTo(before + 2.0);  // a scripted run's clock moving on while paused
  EXPECT_DOUBLE_EQ(engine.time().time, before + 2.0);
  // Started while still paused, after the clock has jumped, so the wait is due at before + 2.5.
  // Counted from the old time it would be due at before + 0.5 and would end in the first frames
  // after the pause.
  s.StartRoutine(s.Sleep(0.5));
  engine.SetPaused(false);
  // Brings the clock to about before + 2.45, just short of the end of the wait; the 0.1 further
  // down carries it past.
  engine.RunFor(0.45);
  EXPECT_TRUE(s.wokeAt.empty());
  engine.RunFor(0.1);
  ASSERT_EQ(s.wokeAt.size(), 1u);
  EXPECT_GE(s.wokeAt[0] + 1e-6, before + 2.5);
}

// Fails on demand, in a routine or in its update, and records what a waiting routine gets to see.
struct Faulty : Component {
  bool throwInUpdate = false;
  int updates = 0;
  // Starts as Running so that the Failed seen later can only have come from the wait.
  RoutineEnd seen = RoutineEnd::Running;
  bool waiterWentOn = false;

  Routine Throws() {
    // A routine runs up to its first wait inside StartRoutine. Waiting one frame moves the throw
    // into the frame loop and gives Waits time to begin waiting.
    co_await NextFrame();
    throw std::runtime_error("no page");
  }
  Routine Waits(RoutineHandle other) {
    seen = co_await WaitForRoutine(other);
    waiterWentOn = true;
  }

 protected:
  void OnUpdate() override {
    // Counted before the throw, so the update that fails is included.
    ++updates;
    if (throwInUpdate) throw std::runtime_error("broken update");
  }
};

TEST_F(EngineStateTest, AThrowingRoutineEndsAsFailedAndItsWaitersSeeIt) {
  auto& f = Create("Worker").AddComponent<Faulty>();
  RoutineHandle bad = f.StartRoutine(f.Throws());
  f.StartRoutine(f.Waits(bad));
  engine.RunFrames(3);
  EXPECT_TRUE(bad.Failed());
  EXPECT_EQ(bad.End(), RoutineEnd::Failed);
  EXPECT_TRUE(f.waiterWentOn);
  EXPECT_EQ(f.seen, RoutineEnd::Failed);
  EXPECT_TRUE(log.Contains("A routine of Faulty on 'Worker' failed: no page; the routine ends as failed"));

  // A routine that ends normally reads Finished to its waiter.
  struct Quick : Component {
    Routine Done() { co_return; }
  };
  auto& q = Create("q").AddComponent<Quick>();
  RoutineHandle ok = q.StartRoutine(q.Done());
  // No frame has run since the start: a routine without a wait reaches its end inside
  // StartRoutine.
  EXPECT_EQ(ok.End(), RoutineEnd::Finished);
}

TEST_F(EngineStateTest, AThrowingHookDisablesOnlyItsComponentAndTheLoopGoesOn) {
  auto& bad = Create("Bad").AddComponent<Faulty>();
  auto& good = Create("Good").AddComponent<Faulty>();
  bad.throwInUpdate = true;
  engine.RunFrames(3);
  EXPECT_FALSE(bad.enabled());
  // The first of the three frames throws and disables the component, so it is not called in the
  // other two, while the other component of the same class gets all three.
  EXPECT_EQ(bad.updates, 1);
  EXPECT_EQ(good.updates, 3);
  EXPECT_EQ(log.Count("OnUpdate of Faulty on 'Bad' failed: broken update; the component is disabled"), 1);
}

TEST_F(EngineStateTest, AThrowingTweenCallbackEndsThatTweenAlone) {
  auto& o = Create("Mover");
  float other = 0;
  bool completed = false;
  // Throws at the first value it is given. The tween ends there without counting as complete, so
  // its completion callback must not run.
  engine.tweens().Value(&o, 0.0f, 1.0f, 0.2, [](float) { throw std::runtime_error("bad value"); })
      .SetOnComplete([&] { completed = true; });
  engine.tweens().Value(&o, 0.0f, 1.0f, 0.2, [&](float v) { other = v; });
  // Twenty frames of 1/60 s make about 0.33 s, enough for the second tween to finish its 0.2 s.
  engine.RunFrames(20);
  EXPECT_FALSE(completed);
  EXPECT_FLOAT_EQ(other, 1.0f);
  EXPECT_EQ(log.Count("A tween's callback on 'Mover' failed: bad value; the tween ends"), 1);
}

TEST_F(EngineStateTest, EachEngineHasItsOwnTimelineEventResolver) {
  int calls = 0;
  PlayableDirector::SetEventResolver(engine, [&](SceneObject&, const TimelineTrack::EventClip&) { ++calls; });
  Engine other;
  // The resolver is kept for each engine: one that starts later does not take over the one set
  // above.
  EXPECT_FALSE(PlayableDirector::GetEventResolver(other));
  EXPECT_TRUE(PlayableDirector::GetEventResolver(engine));
}

}  // namespace
}  // namespace bookar

namespace bookar {
namespace {
int g_flag = 0;
// Runs during static initialisation, so the reset is in place before any test creates an engine.
const bool kFlagReset = ClassWideState::Add([] { g_flag = 0; });

// A plain TEST, because the engine of the fixture would be alive the whole time and no other could
// then start alone. The flag goes from 1 to 0 with the first engine, stays 2 when the second
// starts beside it, and returns to 0 once both are gone and a new one starts.
TEST(ClassWideStateTest, AnEngineStartingAloneResetsClassWideFieldsOneBesideALiveOneDoesNot) {
  g_flag = 1;
  {
    Engine first;
    EXPECT_EQ(g_flag, 0);
    g_flag = 2;
    Engine second;  // beside a live one
    EXPECT_EQ(g_flag, 2);
  }
  Engine again;
  EXPECT_EQ(g_flag, 0);
}
}  // namespace
}  // namespace bookar
