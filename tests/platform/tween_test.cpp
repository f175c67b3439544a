#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/tween.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

class TweenTest : public EngineTest {
 protected:
  TweenEngine& tweens() { return engine.tweens(); }
};

TEST_F(TweenTest, EaseOutBackOvershootsThenEndsExactlyOnTargetAndCompletesOnce) {
  auto& o = Create("model");
  o.transform().SetLocalScale(Vector3(0));
  int completions = 0;
  std::uint64_t completedAt = 0;
  const auto start = frame();
  tweens().Scale(o, {2, 2, 2}, 0.5).SetEase(Ease::EaseOutBack).SetOnComplete([&] {
    ++completions;
    completedAt = Engine::Get().time().frameCount;
  });
  float peak = 0;
  for (int i = 0; i < 29; ++i) {
    engine.Step();
    peak = std::max(peak, o.transform().localScale().x);
  }
  EXPECT_GT(peak, 2.05f);  // the overshoot
  EXPECT_EQ(completions, 0);
  engine.Step();
  EXPECT_EQ(o.transform().localScale(), Vector3(2, 2, 2));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(completedAt, start + 30);  // 0.5 s after the frame it started in
  engine.RunFrames(5);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(tweens().IsTweening(&o));
}

TEST_F(TweenTest, EasingCurvesHitTheirEnds) {
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::EaseInOutBounce); ++e) {
    EXPECT_EQ(EaseRatio(static_cast<Ease>(e), 0), 0) << e;
    EXPECT_EQ(EaseRatio(static_cast<Ease>(e), 1), 1) << e;
  }
  EXPECT_LT(EaseRatio(Ease::EaseInBack, 0.3f), 0);  // pull-back
  EXPECT_FLOAT_EQ(EaseRatio(Ease::Linear, 0.25f), 0.25f);
  EXPECT_NEAR(EaseRatio(Ease::EaseInOutQuad, 0.5f), 0.5f, 1e-6);
  Ease parsed;
  EXPECT_TRUE(ParseEase("easeOutBack", parsed));
  EXPECT_EQ(parsed, Ease::EaseOutBack);
  EXPECT_FALSE(ParseEase("easeSideways", parsed));
}

TEST_F(TweenTest, DelayValueRotationAndPingPong) {
  float v = -1;
  tweens().Value(nullptr, 0.0f, 10.0f, 1.0, [&](float x) { v = x; }).SetDelay(0.5);
  engine.RunFrames(29);
  EXPECT_EQ(v, -1);  // still in its delay
  engine.Step();
  EXPECT_EQ(v, 0);  // begins when the delay is over
  engine.RunFrames(30);
  EXPECT_NEAR(v, 5.0f, 0.2f);
  engine.RunFrames(30);
  EXPECT_EQ(v, 10.0f);

  auto& o = Create("o");
  tweens().RotateLocal(o, {0, 90, 0}, 0.5);
  auto& spin = Create("spin");
  tweens().RotateAround(spin, math::kUp, 180, 0.5);
  engine.RunFrames(30);
  EXPECT_TRUE(math::SameRotation(o.transform().localRotation(), math::Euler(0, 90, 0)));
  EXPECT_TRUE(math::SameRotation(spin.transform().localRotation(), math::Euler(0, 180, 0)));

  float p = 0;
  int done = 0;
  tweens().Value(nullptr, 0.0f, 1.0f, 0.5, [&](float x) { p = x; }).SetLoopPingPong(2).SetOnComplete([&] { ++done; });
  engine.RunFrames(30);
  EXPECT_EQ(p, 1.0f);
  engine.RunFrames(30);
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(done, 0);
  engine.RunFrames(60);
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(done, 1);
}

// Pause-all holds what runs at that moment only: a tween started after it
// runs to its end, and a held one ends when its object is destroyed.
TEST_F(TweenTest, PauseAllHoldsOnlyTheTweensRunningThen) {
  auto& held = Create("held");
  auto& later = Create("later");
  auto& gone = Create("gone");
  int completions = 0;
  tweens().Scale(held, {3, 3, 3}, 1.0).SetOnComplete([&] { ++completions; });
  auto goneTween = tweens().Scale(gone, {3, 3, 3}, 1.0);
  engine.RunFrames(6);
  Vector3 heldAt = held.transform().localScale();
  tweens().PauseAll();
  tweens().Scale(later, {2, 2, 2}, 0.5).SetOnComplete([&] { ++completions; });
  engine.RunFrames(40);
  EXPECT_EQ(held.transform().localScale(), heldAt);
  EXPECT_EQ(later.transform().localScale(), Vector3(2));
  EXPECT_EQ(completions, 1);
  Destroy(&gone);
  engine.RunFrames(2);
  EXPECT_FALSE(goneTween.IsRunning());
  tweens().ResumeAll();
  engine.RunFrames(70);
  EXPECT_EQ(held.transform().localScale(), Vector3(3));
  EXPECT_EQ(completions, 2);
}

// PauseAll from a callback holds the tweens the pass has not reached yet
// before their step in that frame: a held tween loses no time and ends as
// many frames late as it was held.
TEST_F(TweenTest, PauseAllFromACallbackHoldsTheRestOfThePassBeforeTheirStep) {
  int steps = 0;
  float b = -1;
  std::uint64_t bDone = 0;
  const auto start = frame();
  tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [&](float) {
    if (++steps == 10) tweens().PauseAll();
  });
  tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [&](float x) { b = x; }).SetOnComplete([&] { bDone = frame(); });
  engine.RunFrames(9);
  const float before = b;
  engine.RunFrames(6);  // held from the 10th frame on, before b's step in it
  EXPECT_EQ(b, before);
  EXPECT_EQ(steps, 10);
  tweens().ResumeAll();
  engine.RunFrames(60);
  EXPECT_EQ(b, 1.0f);
  EXPECT_EQ(bDone, start + 66);  // 60 steps; frames 10 to 15 held
}

// Long runs (the tween clock is moved back to 0 now and then) keep every leg
// ending on its frame; a tween held meanwhile and one in a long delay keep
// their place.
TEST_F(TweenTest, LongRunsKeepLegsOnTheirFramesAndHeldOrWaitingTweensInPlace) {
  float held = -1, late = -1, loop = -1;
  tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [&](float x) { held = x; });
  engine.RunFrames(30);
  tweens().PauseAll();
  const float at = held;
  tweens().Value(nullptr, 0.0f, 1.0f, 0.5, [&](float x) { loop = x; }).SetLoopPingPong(-1);
  tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [&](float x) { late = x; }).SetDelay(100);
  int offFrame = 0;
  for (int i = 1; i <= 150 * 60; ++i) {
    engine.Step();
    if (i % 30 == 0 && loop != ((i / 30) % 2 ? 1.0f : 0.0f)) ++offFrame;
    if (i == 5999) { EXPECT_EQ(late, -1); }
    if (i == 6000) { EXPECT_NEAR(late, 0, 1e-6); }
    if (i == 6059) { EXPECT_LT(late, 1); }
    if (i == 6060) { EXPECT_EQ(late, 1); }
  }
  EXPECT_EQ(offFrame, 0);
  EXPECT_EQ(held, at);
  tweens().ResumeAll();
  engine.RunFrames(15);
  EXPECT_NEAR(held, 0.75f, 1e-5);
  engine.RunFrames(14);
  EXPECT_LT(held, 1);
  engine.Step();
  EXPECT_EQ(held, 1);
}

TEST_F(TweenTest, CancelByObjectAndIdAndPauseAll) {
  auto& a = Create("a");
  auto& b = Create("b");
  int completions = 0;
  tweens().Scale(a, {3, 3, 3}, 1.0).SetOnComplete([&] { ++completions; });
  tweens().Value(&a, 0.0f, 1.0f, 1.0, [](float) {});
  auto keep = tweens().Scale(b, {3, 3, 3}, 1.0);
  EXPECT_TRUE(tweens().IsTweening(&a));
  tweens().Cancel(&a);
  EXPECT_FALSE(tweens().IsTweening(&a));
  EXPECT_TRUE(tweens().IsTweening(keep.id()));

  tweens().PauseAll();
  engine.RunFrames(10);
  EXPECT_EQ(b.transform().localScale(), Vector3(1));
  EXPECT_EQ(tweens().PausedCount(), 1u);
  tweens().ResumeAll();
  tweens().Cancel(keep.id());
  engine.RunFrames(70);
  EXPECT_EQ(completions, 0);  // cancelled tweens never complete
  EXPECT_EQ(b.transform().localScale(), Vector3(1));

  auto cleared = tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [](float) {});
  tweens().Clear();
  EXPECT_FALSE(cleared.IsRunning());
}

TEST_F(TweenTest, ValueAndTransformTweensOvershootAndEndExactlyOnTarget) {
  Vector3 vec(0);
  Color col;
  float peak = 0;
  tweens().Value(nullptr, Vector3(0), Vector3(1, 2, 3), 0.5, [&](Vector3 v) { vec = v; }).SetEase(Ease::EaseOutBack);
  tweens().Value(nullptr, Color::Black(), Color(1, 0.5f, 0.25f, 0), 0.5, [&](Color c) {
    col = c;
    peak = std::max(peak, c.r);
  }).SetEase(Ease::EaseOutBack);
  auto& parent = Create("parent");
  parent.transform().SetLocalPosition({10, 0, 0});
  auto& child = Create("child", &parent);
  tweens().Move(child, {12, 1, 0}, 0.5);  // world position, under a moved parent
  auto& late = Create("late");
  tweens().MoveLocal(late, {4, 0, 0}, 0.5).SetDelay(0.25);
  engine.RunFrames(10);
  late.transform().SetLocalPosition({2, 0, 0});  // the start value is taken when the delay is over
  engine.RunFrames(20);
  EXPECT_TRUE(math::Approximately(late.transform().localPosition(), {3, 0, 0}));  // halfway
  engine.RunFrames(15);
  EXPECT_GT(peak, 1.05f);
  EXPECT_EQ(vec, Vector3(1, 2, 3));
  EXPECT_EQ(col, Color(1, 0.5f, 0.25f, 0));
  EXPECT_TRUE(math::Approximately(child.transform().position(), {12, 1, 0}));
  EXPECT_EQ(late.transform().localPosition(), Vector3(4, 0, 0));
}

TEST_F(TweenTest, TweenOfADestroyedObjectEndsSilently) {
  auto& a = Create("a");
  int calls = 0;
  engine.Step();
  tweens().Scale(a, {3, 3, 3}, 0.5).SetOnComplete([&] { ++calls; }).SetOnUpdate([&](float) { ++calls; });
  EXPECT_EQ(calls, 0);  // the first step comes in the next frame
  engine.Step();
  EXPECT_EQ(calls, 1);
  DestroyImmediate(&a);
  engine.RunFrames(40);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tweens().RunningCount(), 0u);
}

// Tween targets are read only when some object has died since the last
// pass: an object destroyed before its tween's first step, or by an earlier
// tween's callback in the same pass, still ends its tween silently.
TEST_F(TweenTest, ObjectsThatDieBeforeTheFirstStepOrInThePassEndTheirTweens) {
  engine.RunFrames(3);
  auto& early = Create("early");
  int calls = 0;
  bool once = true;
  // Started and orphaned before this frame's tween pass, which then sees no
  // death since; the object is freed at the frame's end, before the first step.
  int hook = engine.AddPhaseHook(FramePhase::Updates, [&] {
    if (!std::exchange(once, false)) return;
    tweens().Scale(early, {3, 3, 3}, 0.5).SetOnUpdate([&](float) { ++calls; });
    DestroyImmediate(&early);
  });
  engine.RunFrames(3);
  engine.RemovePhaseHook(hook);
  EXPECT_EQ(calls, 0);

  auto& victim = Create("victim");
  tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [&](float) {
    if (auto* v = engine.scenes().active().FindByName("victim")) DestroyImmediate(v);
  });
  tweens().Scale(victim, {3, 3, 3}, 1.0).SetOnUpdate([&](float) { ++calls; });
  engine.RunFrames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(tweens().RunningCount(), 1u);
}

TEST(TweenHandleTest, AHandleOutlivingItsEngineReadsAsEnded) {
  Tween t;
  {
    Engine engine;
    t = engine.tweens().Value(nullptr, 0.0f, 1.0f, 1.0, [](float) {});
    EXPECT_TRUE(t.IsRunning());
  }
  EXPECT_FALSE(t.IsRunning());
  t.SetEase(Ease::EaseOutBack).SetOnComplete([] {});  // nothing to configure: no effect
}

TEST_F(TweenTest, CallbacksMayStartAndCancelTweensIncludingTheirOwn) {
  auto& a = Create("a");
  std::vector<int> order;
  std::int64_t selfId = 0;
  auto t = tweens().Value(&a, 0.0f, 1.0f, 1.0, [](float) {});
  selfId = t.id();
  t.SetOnUpdate([&](float) {
    order.push_back(1);
    tweens().Cancel(selfId);  // cancels itself mid-callback
    tweens().Value(nullptr, 0.0f, 1.0f, 0.1, [](float) {}).SetOnComplete([&] {
      order.push_back(2);
      tweens().Cancel(&a);
      for (int i = 0; i < 100; ++i) tweens().Value(nullptr, 0.0f, 1.0f, 0.1, [](float) {});
    });
  });
  engine.RunFrames(20);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(tweens().RunningCount(), 0u);
}

// A setter that throws mid-run ends its tween alone (no completion); the
// tweens after it in the pass still step in that frame.
TEST_F(TweenTest, ASetterThrowingMidRunEndsItsTweenAndThePassGoesOn) {
  auto& o = Create("Thrower");
  int steps = 0, afterSteps = 0;
  bool completed = false;
  tweens().Value(nullptr, 0.0f, 1.0f, 0.5, [](float) {});
  tweens().Value(&o, 0.0f, 1.0f, 0.5, [&](float) {
    if (++steps == 3) throw std::runtime_error("bad value");
  }).SetOnComplete([&] { completed = true; });
  tweens().Value(nullptr, 0.0f, 1.0f, 0.5, [&](float) { ++afterSteps; });
  engine.RunFrames(3);
  EXPECT_EQ(afterSteps, 3);
  engine.RunFrames(40);
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(completed);
  EXPECT_EQ(afterSteps, 30);
  EXPECT_EQ(log.Count("A tween's callback on 'Thrower' failed: bad value; the tween ends"), 1);
  EXPECT_EQ(tweens().RunningCount(), 0u);
}

// An update callback that a tween's own setter gives it runs in that step.
TEST_F(TweenTest, AnUpdateCallbackGivenByTheSetterRunsInThatStep) {
  Tween self;
  int steps = 0, updates = 0;
  float value = -1, ratio = -1;
  self = tweens().Value(nullptr, 0.0f, 2.0f, 1.0, [&](float v) {
    value = v;
    if (++steps == 3) self.SetOnUpdate([&](float r) { ++updates, ratio = r; });
  });
  engine.RunFrames(3);
  EXPECT_EQ(updates, 1);
  EXPECT_FLOAT_EQ(ratio * 2, value);
  engine.Step();
  EXPECT_EQ(updates, 2);
}

// Float setters of every shape reach the same values: small lambdas kept
// inline, larger ones and std::function objects held apart, an empty one
// skipped. A lambda that owns memory must be freed once (leak detection).
TEST_F(TweenTest, FloatSettersOfEveryShapeWriteTheSameValues) {
  float inlined = -1, counted = -1, wrapped = -1;
  auto big = std::make_shared<std::vector<float>>();
  int calls = 0;
  tweens().Value(nullptr, 0.0f, 2.0f, 0.5, [&inlined](float x) { inlined = x; }).SetEase(Ease::EaseOutBack);
  tweens().Value(nullptr, 0.0f, 2.0f, 0.5, [big, &counted, &calls](float x) mutable {
    big->push_back(x);
    counted = x;
    ++calls;
  }).SetEase(Ease::EaseOutBack);
  std::function<void(float)> f = [&wrapped](float x) { wrapped = x; };
  tweens().Value(nullptr, 0.0f, 2.0f, 0.5, f).SetEase(Ease::EaseOutBack);
  tweens().Value(nullptr, 0.0f, 2.0f, 0.5, std::function<void(float)>());  // nothing to call
  for (int i = 0; i < 10; ++i) {
    engine.Step();
    EXPECT_EQ(inlined, counted);
    EXPECT_EQ(inlined, wrapped);
  }
  EXPECT_GT(inlined, 0);
  engine.RunFrames(25);
  EXPECT_EQ(inlined, 2.0f);
  EXPECT_EQ(counted, 2.0f);
  EXPECT_EQ(wrapped, 2.0f);
  EXPECT_EQ(calls, 30);
  EXPECT_EQ(tweens().RunningCount(), 0u);
}

}  // namespace
}  // namespace bookar
