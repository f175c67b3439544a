#include <ostream>
#include <string>
#include <vector>

#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

struct RoutineProbe : Component {
  std::vector<std::uint64_t> resumedAt;
  int steps = 0;
  int conditionTests = 0;
  bool flag = false;

  Routine WaitSeconds(double s) {
    ++steps;
    co_await WaitForSeconds(s);
    resumedAt.push_back(Engine::Get().time().frameCount);
  }
  Routine EveryFrame() {
    while (true) {
      ++steps;
      co_await NextFrame();
    }
  }
  Routine UntilFlag() {
    co_await WaitUntil([this] {
      ++conditionTests;
      return flag;
    });
    resumedAt.push_back(Engine::Get().time().frameCount);
  }
  Routine WhileFlag() {
    co_await WaitWhile([this] {
      ++conditionTests;
      return flag;
    });
    resumedAt.push_back(Engine::Get().time().frameCount);
  }
  Routine AwaitOther(RoutineHandle other) {
    co_await WaitForRoutine(other);
    resumedAt.push_back(Engine::Get().time().frameCount);
  }
  Routine EveryEndOfFrame() {
    while (true) {
      co_await WaitForEndOfFrame();
      ++steps;
    }
  }
};

// Where and when a routine went on.
struct Resumed {
  std::uint64_t frame;
  FramePhase phase;
  bool operator==(const Resumed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Resumed& r) {
  return os << "frame " << r.frame << " in " << FramePhaseName(r.phase);
}
Resumed Now() { return {Engine::Get().time().frameCount, Engine::Get().phase()}; }

Routine TwiceAtTheEnd(std::vector<Resumed>* at) {
  co_await WaitForEndOfFrame();
  at->push_back(Now());
  co_await WaitForEndOfFrame();  // already in the end-of-frame phase: the next frame's
  at->push_back(Now());
}
Routine OnceAtTheEnd(std::vector<Resumed>* at) {
  co_await WaitForEndOfFrame();
  at->push_back(Now());
}
Routine StartsOneAtTheEnd(std::vector<Resumed>* at) {
  co_await WaitForEndOfFrame();
  RoutineScheduler::Run(OnceAtTheEnd(at));
}
Routine CountFrames(int* steps) {
  while (true) {
    ++*steps;
    co_await NextFrame();
  }
}

using RoutineTest = EngineTest;

TEST_F(RoutineTest, StartingRunsTheFirstStepAtOnce) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  auto h = p.StartRoutine(p.WaitSeconds(1));
  EXPECT_EQ(p.steps, 1);
  EXPECT_TRUE(h.IsRunning());
}

TEST_F(RoutineTest, WaitForSecondsResumesInTheFrameThatReachesTheTime) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  engine.Step();
  const auto startFrame = frame();  // game time 1/60
  p.StartRoutine(p.WaitSeconds(0.5));
  engine.RunFrames(40);
  // 0.5 s at 1/60 s per frame: resumed exactly 30 frames after it began.
  ASSERT_EQ(p.resumedAt.size(), 1u);
  EXPECT_EQ(p.resumedAt[0], startFrame + 30);

  // Zero seconds still waits for the next frame.
  p.StartRoutine(p.WaitSeconds(0));
  const auto f = frame();
  engine.Step();
  ASSERT_EQ(p.resumedAt.size(), 2u);
  EXPECT_EQ(p.resumedAt[1], f + 1);

  // Scaled time: half speed doubles the frames.
  engine.SetTimeScale(0.5);
  p.StartRoutine(p.WaitSeconds(0.5));
  const auto g = frame();
  engine.RunFrames(70);
  ASSERT_EQ(p.resumedAt.size(), 3u);
  EXPECT_EQ(p.resumedAt[2], g + 60);
}

TEST_F(RoutineTest, ConditionWaitsTestOncePerFrame) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  p.StartRoutine(p.UntilFlag());
  EXPECT_EQ(p.conditionTests, 0);  // first tested in the next frame
  engine.RunFrames(5);
  EXPECT_EQ(p.conditionTests, 5);
  p.flag = true;
  const auto f = frame();
  engine.Step();
  EXPECT_EQ(p.conditionTests, 6);
  ASSERT_EQ(p.resumedAt.size(), 1u);
  EXPECT_EQ(p.resumedAt[0], f + 1);
  engine.RunFrames(3);
  EXPECT_EQ(p.conditionTests, 6);

  // A condition that already allows it still goes on only in the next frame.
  p.conditionTests = 0;
  p.flag = false;
  const auto g = frame();
  p.StartRoutine(p.WhileFlag());
  EXPECT_EQ(p.conditionTests, 0);
  EXPECT_EQ(p.resumedAt.size(), 1u);
  engine.Step();
  EXPECT_EQ(p.conditionTests, 1);
  ASSERT_EQ(p.resumedAt.size(), 2u);
  EXPECT_EQ(p.resumedAt[1], g + 1);
}

TEST_F(RoutineTest, ComponentRoutineEndsWhenItsObjectIsDeactivatedOrDestroyed) {
  auto& parent = Create("parent");
  auto& p = Create("p", &parent).AddComponent<RoutineProbe>();
  auto h = p.StartRoutine(p.EveryFrame());
  engine.RunFrames(3);
  EXPECT_EQ(p.steps, 4);
  parent.SetActive(false);
  EXPECT_FALSE(h.IsRunning());
  parent.SetActive(true);
  engine.RunFrames(3);
  EXPECT_EQ(p.steps, 4);  // not resumed after reactivation

  // Disabling the component alone does not end its routines.
  auto h2 = p.StartRoutine(p.EveryFrame());
  p.SetEnabled(false);
  engine.RunFrames(2);
  EXPECT_TRUE(h2.IsRunning());
  EXPECT_EQ(p.steps, 7);

  DestroyImmediate(&p.gameObject());
  EXPECT_FALSE(h2.IsRunning());
  engine.RunFrames(2);
}

TEST_F(RoutineTest, StopOneAndStopAllOnAComponent) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  auto a = p.StartRoutine(p.EveryFrame());
  auto b = p.StartRoutine(p.EveryFrame());
  p.StopRoutine(a);
  EXPECT_FALSE(a.IsRunning());
  EXPECT_TRUE(b.IsRunning());
  p.StopAllRoutines();
  EXPECT_FALSE(b.IsRunning());
  // An inactive object cannot start one.
  p.gameObject().SetActive(false);
  EXPECT_FALSE(p.StartRoutine(p.EveryFrame()));
  EXPECT_TRUE(log.Contains("Coroutine couldn't be started because the game object 'p' is inactive!"));
}

TEST_F(RoutineTest, WaitingOnAnotherRoutine) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  auto inner = p.StartRoutine(p.WaitSeconds(0.1));
  p.StartRoutine(p.AwaitOther(inner));
  engine.RunFrames(10);
  ASSERT_EQ(p.resumedAt.size(), 2u);  // inner, then the waiter
  EXPECT_GE(p.resumedAt[1], p.resumedAt[0]);
  // A finished routine lets the waiter go on at once.
  p.StartRoutine(p.AwaitOther(inner));
  EXPECT_EQ(p.resumedAt.size(), 3u);
}

// Scheduler routines that end each other, as the experiences' turn-off does.
struct Killer {
  static inline int before = 0, afterStop = 0, afterWait = 0, others = 0;
  static Routine Victim() {
    while (true) {
      ++others;
      co_await NextFrame();
    }
  }
  static Routine StopsEveryone(int* alive) {
    ++before;
    co_await NextFrame();
    RoutineScheduler::StopAll();
    ++afterStop;  // the current step still finishes
    co_await WaitUntil([] { return true; });
    ++afterWait;  // never: a stopped routine is not resumed, whatever its wait
    ++*alive;
  }
};

TEST_F(RoutineTest, SchedulerStopAllFromInsideEndsEveryoneAfterTheCurrentStep) {
  Killer::before = Killer::afterStop = Killer::afterWait = Killer::others = 0;  // the test may run again
  int alive = 0;
  auto v1 = RoutineScheduler::Run(Killer::Victim());
  auto k = RoutineScheduler::Run(Killer::StopsEveryone(&alive));
  auto v2 = RoutineScheduler::Run(Killer::Victim());
  engine.Step();
  EXPECT_FALSE(v1.IsRunning());
  EXPECT_FALSE(v2.IsRunning());
  EXPECT_FALSE(k.IsRunning());
  EXPECT_EQ(Killer::afterStop, 1);
  EXPECT_EQ(Killer::afterWait, 0);
  int othersThen = Killer::others;
  engine.RunFrames(5);
  EXPECT_EQ(Killer::others, othersThen);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(engine.scheduler().LiveCount(), 0u);
}

TEST_F(RoutineTest, SchedulerRoutineOfADestroyedGuardIsNeverResumed) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  auto h = RoutineScheduler::Run(p.EveryFrame(), &p);
  auto atEnd = RoutineScheduler::Run(p.EveryEndOfFrame(), &p);
  engine.Step();
  EXPECT_EQ(p.steps, 3);
  p.gameObject().SetActive(false);  // deactivation does not end scheduler routines
  engine.Step();
  EXPECT_EQ(p.steps, 5);
  DestroyImmediate(&p.gameObject());
  engine.RunFrames(3);  // the frames would touch freed memory if they ran
  EXPECT_FALSE(h.IsRunning());
  EXPECT_FALSE(atEnd.IsRunning());
  RoutineScheduler::Stop(h);
}

Routine DestroysEachFrame(Object* victim) {
  co_await NextFrame();
  DestroyImmediate(victim);
}

// Guards are read only when some object has died since they were last seen
// alive: a death earlier in the same pass, or content freed without being
// destroyed, must still stop the routines they guard.
TEST_F(RoutineTest, AGuardThatDiesInThePassOrIsFreedUndestroyedStopsItsRoutine) {
  auto& killer = Create("killer").AddComponent<RoutineProbe>();
  auto& victim = Create("victim").AddComponent<RoutineProbe>();
  engine.RunFrames(3);  // nothing dies for a while
  RoutineScheduler::Run(DestroysEachFrame(&victim.gameObject()), &killer);
  int steps = 0;
  auto h = RoutineScheduler::Run(CountFrames(&steps), &victim);
  engine.RunFrames(3);  // the victim's routine comes after the killer's in the pass
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(h.IsRunning());

  RoutineHandle dropped;
  engine.scenes().Register("broken", [&](Scene& s, std::string& error) {
    auto& p = s.CreateObject("p").AddComponent<RoutineProbe>();
    dropped = RoutineScheduler::Run(p.EveryFrame(), &p);
    error = "a reference is missing";
    return false;  // freed without being destroyed first
  });
  engine.RunFrames(3);
  EXPECT_FALSE(engine.scenes().LoadNow("broken"));
  engine.RunFrames(2);  // would resume on freed memory
  EXPECT_FALSE(dropped.IsRunning());
}

TEST_F(RoutineTest, EndOfFrameWaitsResumeInTheEndOfFramePhase) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  std::vector<Resumed> at;
  const auto f = frame();
  p.StartRoutine(TwiceAtTheEnd(&at));
  engine.RunFrames(2);
  EXPECT_EQ(at, (std::vector<Resumed>{{f + 1, FramePhase::EndOfFrame}, {f + 2, FramePhase::EndOfFrame}}));

  // A scheduler routine that begins waiting in the end-of-frame phase of the
  // component routines waits for the next frame's, though its own pass follows.
  at.clear();
  p.StartRoutine(StartsOneAtTheEnd(&at));
  engine.Step();
  EXPECT_TRUE(at.empty());
  engine.Step();
  EXPECT_EQ(at, (std::vector<Resumed>{{f + 4, FramePhase::EndOfFrame}}));

  // Stopped while it waits, before its phase or after it: never resumed, and
  // its frame is freed while it is still queued.
  at.clear();
  p.StopRoutine(p.StartRoutine(TwiceAtTheEnd(&at)));
  auto late = p.StartRoutine(TwiceAtTheEnd(&at));
  int hook = engine.AddPhaseHook(FramePhase::Destruction, [&] { p.StopRoutine(late); });
  engine.RunFrames(3);
  engine.RemovePhaseHook(hook);
  EXPECT_EQ(at, (std::vector<Resumed>{{f + 5, FramePhase::EndOfFrame}}));
}

Routine CountDown(int frames, int* steps) {
  for (int i = 0; i < frames; ++i) {
    ++*steps;
    co_await NextFrame();
  }
}
Routine StartsMany(int count, int* steps, std::vector<RoutineHandle>* started) {
  for (int i = 0; i < count; ++i) started->push_back(RoutineScheduler::Run(CountFrames(steps)));
  ++*steps;
  co_await NextFrame();  // its place in the list moved while it ran
  ++*steps;
}

// The runner keeps its routines packed and closes the gaps that ended ones
// leave: the routines that move keep their waits, and their handles still
// stop exactly them; a routine whose step starts enough others to move the
// list still has its wait recorded.
TEST_F(RoutineTest, RoutinesKeepTheirWaitsAndHandlesWhileOthersComeAndGo) {
  auto& p = Create("p").AddComponent<RoutineProbe>();
  int shortSteps = 0;
  for (int i = 0; i < 30; ++i) p.StartRoutine(CountDown(1 + i % 3, &shortSteps));
  auto waiter = p.StartRoutine(p.WaitSeconds(0.1));  // resumes at frame 6 after its start
  const auto start = frame();
  std::vector<Resumed> atEnd;
  auto endOfFrame = RoutineScheduler::Run(TwiceAtTheEnd(&atEnd));
  int everySteps = 0;
  auto every = p.StartRoutine(CountFrames(&everySteps));
  auto other = p.StartRoutine(CountFrames(&everySteps));
  engine.RunFrames(4);  // every short one has ended and been freed
  EXPECT_EQ(shortSteps, 60);
  EXPECT_EQ(everySteps, 10);
  p.StopRoutine(every);
  EXPECT_FALSE(every.IsRunning());
  EXPECT_TRUE(other.IsRunning());
  EXPECT_TRUE(waiter.IsRunning());
  engine.RunFrames(4);
  EXPECT_EQ(everySteps, 14);  // only the other one goes on
  ASSERT_EQ(p.resumedAt.size(), 1u);
  EXPECT_EQ(p.resumedAt[0], start + 6);
  EXPECT_EQ(atEnd, (std::vector<Resumed>{{start + 1, FramePhase::EndOfFrame},
                                         {start + 2, FramePhase::EndOfFrame}}));

  int manySteps = 0;
  std::vector<RoutineHandle> started;
  auto starter = RoutineScheduler::Run(StartsMany(500, &manySteps, &started));
  EXPECT_EQ(manySteps, 501);  // each new one took its first step, then the starter
  engine.Step();
  EXPECT_EQ(manySteps, 1002);
  EXPECT_FALSE(starter.IsRunning());
  for (auto& h : started) RoutineScheduler::Stop(h);
  engine.Step();
  EXPECT_EQ(manySteps, 1002);
  EXPECT_EQ(engine.scheduler().LiveCount(), 0u);
  EXPECT_TRUE(other.IsRunning());
}

TEST_F(RoutineTest, RoutinesOnATransformEndWithItsObject) {
  auto& o = Create("o");
  int steps = 0;
  auto h = o.transform().StartRoutine(CountFrames(&steps));
  o.SetActive(false);
  EXPECT_FALSE(h.IsRunning());
  o.SetActive(true);
  h = o.transform().StartRoutine(CountFrames(&steps));
  engine.Step();
  EXPECT_EQ(steps, 3);
  DestroyImmediate(&o);
  EXPECT_FALSE(h.IsRunning());
  engine.RunFrames(2);
  EXPECT_EQ(steps, 3);
}

TEST_F(RoutineTest, RoutinesOfContentDroppedBeforeItStartedNeverRunAgain) {
  RoutineHandle h;
  engine.scenes().Register("broken", [&](Scene& s, std::string& error) {
    auto& p = s.CreateObject("p").AddComponent<RoutineProbe>();
    h = p.StartRoutine(p.EveryFrame());
    error = "a reference is missing";
    return false;  // the content is freed without being destroyed first
  });
  EXPECT_FALSE(engine.scenes().LoadNow("broken"));
  EXPECT_TRUE(h);
  EXPECT_FALSE(h.IsRunning());
  engine.RunFrames(2);  // would resume on freed memory
}

TEST_F(RoutineTest, AnEngineMadeAndGoneMeanwhileLeavesTheClockAsItWas) {
  engine.RunFrames(10);
  {
    Engine other;
    other.RunFrames(100);
  }
  auto& p = Create("p").AddComponent<RoutineProbe>();
  const auto f = frame();
  p.StartRoutine(p.WaitSeconds(0.5));
  engine.RunFrames(31);
  ASSERT_EQ(p.resumedAt.size(), 1u);
  EXPECT_EQ(p.resumedAt[0], f + 30);
}

}  // namespace
}  // namespace bookar
