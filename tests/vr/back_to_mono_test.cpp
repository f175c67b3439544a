// Leaving the headset: at once outside the mixed setting; in it, the warning
// with its countdown labels one a second, then the fade-out, then the callback.
#include <string>
#include <utility>
#include <vector>

#include "vr_fixture.h"

namespace bookar::testing {
namespace {

class BackToMonoTest : public VrTest {
 protected:
  // Runs BackToMono on the controller and records each label write (the
  // labels are cleared after each frame, so equal numbers show twice), the
  // start of the fade-out and the callback, in seconds since it began.
  struct Run {
    std::vector<std::pair<double, std::string>> labels;
    double callbackAt = -1;
    double fadeOutStartedAt = -1;
  };
  Run Leave(double maxSeconds = 12) {
    Run r;
    double t0 = engine.time().time;
    Run* out = &r;
    Engine* e = &engine;
    RoutineHandle h = caller->StartRoutine(helper->BackToMono([out, e, t0] { out->callbackAt = e->time().time - t0; }));
    float alpha = fadeImage ? fadeImage->color.a : 0;
    while (true) {
      double t = engine.time().time - t0;
      if (!count1->text.empty()) {
        EXPECT_EQ(count2->text, count1->text) << t;
        r.labels.emplace_back(t, count1->text);
        count1->text.clear();
        count2->text.clear();
      }
      // The first rise of the panel's alpha is the fade-out's first tween
      // step, one frame after it started.
      if (fadeImage && r.fadeOutStartedAt < 0 && fadeImage->color.a > alpha) r.fadeOutStartedAt = t - kStep;
      if (fadeImage) alpha = fadeImage->color.a;
      if (!h.IsRunning() || t > maxSeconds) break;
      engine.Step();
    }
    return r;
  }
};

TEST_F(BackToMonoTest, OutsideTheMixedSettingTheCallbackRunsInTheSameFrame) {
  for (Setting s : {Setting::HandHeld, Setting::Headset}) {
    Choose(s);
    BuildVrScene({});
    engine.Step();
    std::uint64_t f = frame();
    int calls = 0;
    RoutineHandle h = caller->StartRoutine(helper->BackToMono([&] { ++calls; }));
    EXPECT_EQ(calls, 1) << SettingName(s);
    EXPECT_FALSE(h.IsRunning()) << SettingName(s);
    EXPECT_EQ(frame(), f);
    EXPECT_FALSE(helper->vrWarning->activeSelf()) << "no warning";
    EXPECT_FALSE(fade->fade->gameObject().activeSelf()) << "no fade";
    EXPECT_EQ(count1->text, "");
    // An empty callback is allowed.
    EXPECT_FALSE(caller->StartRoutine(helper->BackToMono(nullptr)).IsRunning());
  }
}

TEST_F(BackToMonoTest, TheMixedSettingCountsDownOneASecondThenFadesThenCallsBack) {
  Choose(Setting::Mixed);
  BuildVrScene({});
  engine.Step();
  SceneObject* cam = helper->mainCamera();
  cam->transform().SetRotation(math::Euler(10, 70, 5));
  Run r = Leave();
  EXPECT_TRUE(helper->vrWarning->activeSelf());
  EXPECT_TRUE(math::SameRotation(cam->transform().rotation(), math::Identity()));
  std::vector<std::pair<double, std::string>> want;
  for (int i = 7; i >= 1; --i) want.emplace_back(7 - i, std::to_string(i));
  ASSERT_EQ(r.labels.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(r.labels[i].first, want[i].first, 1e-6) << i;
    EXPECT_EQ(r.labels[i].second, want[i].second) << i;
  }
  EXPECT_NEAR(r.fadeOutStartedAt, 7, 1e-6);
  // The fade-out's 0.5 s, then the wait sees its flag in the next frame.
  EXPECT_NEAR(r.callbackAt, 7.5 + kStep, 1e-6);
  EXPECT_EQ(fadeImage->color.a, 1) << "the screen is black when the callback runs";
}

TEST_F(BackToMonoTest, TheCountdownRoundsHalvesToEvenAndSkipsLabelsBelowOne) {
  Choose(Setting::Mixed);
  struct Case {
    float seconds;
    std::vector<std::string> labels;
    double fadeOutAt;
  };
  for (Case c : {Case{2.5f, {"2", "2", "0"}, 3}, Case{0, {}, 0}, Case{-3, {}, 0}}) {
    BuildVrScene({true, c.seconds, {}});
    engine.Step();
    Run r = Leave();
    ASSERT_EQ(r.labels.size(), c.labels.size()) << c.seconds;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_NEAR(r.labels[i].first, static_cast<double>(i), 1e-6) << c.seconds << " " << i;
      EXPECT_EQ(r.labels[i].second, c.labels[i]) << c.seconds << " " << i;
    }
    // With no countdown the fade-in and the fade-out start together and
    // share the panel's alpha; only the callback's time is telling then.
    if (c.seconds > 0) { EXPECT_NEAR(r.fadeOutStartedAt, c.fadeOutAt, 1e-6) << c.seconds; }
    EXPECT_NEAR(r.callbackAt, c.fadeOutAt + 0.5 + kStep, 1e-6) << c.seconds;
  }
}

TEST_F(BackToMonoTest, WithoutAScreenFadeTheCallbackRunsAfterTheCountdown) {
  Choose(Setting::Mixed);
  BuildVrScene({/*fade=*/false, 3, {}});
  engine.Step();
  Run r = Leave();
  EXPECT_EQ(r.labels.size(), 3u);
  EXPECT_NEAR(r.callbackAt, 3, 1e-6);
}

TEST_F(BackToMonoTest, TheRoutineEndsWithItsCallersObject) {
  Choose(Setting::Mixed);
  BuildVrScene({});
  engine.Step();
  int calls = 0;
  RoutineHandle h = caller->StartRoutine(helper->BackToMono([&] { ++calls; }));
  engine.RunFor(2);
  DestroyImmediate(&caller->gameObject());
  engine.RunFor(8);
  EXPECT_FALSE(h.IsRunning());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(count1->text, "5") << "the count stopped at the frame 2 s in";
}

}  // namespace
}  // namespace bookar::testing
