#include "support/ar_fixture.h"
#include "vr/stereo_vr_helper.h"

namespace bookar::testing {
namespace {

class ExperienceControlTest : public ArTest {
 protected:
  // The class-wide controller and hand-over flag start afresh with each
  // test's engine.

  void Show(const std::string& page) {
    tracking->ShowPage(page, ScriptedArTracking::HeadOnPose());
    engine.Step();
  }
  void Hide() {
    tracking->ShowNothing();
    engine.Step();
  }
  Page& P(int i) { return pages[i - 1]; }
};

TEST_F(ExperienceControlTest, FirstFindPlaysTheIntroThenSwitchesOnMarkedExperiences) {
  LoadScene("AR", [&](Scene& s) {
    auto p = AddPage(s, "Page1", 1.0);
    p.experience->enableOnIntroComplete = true;
    auto& other = s.CreateObject("Other", p.object);
    (void)other;
    AddRig(s);
  });
  engine.Step();
  hooks.calls.clear();
  Show("Page1");
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"Page1:off"});
  EXPECT_EQ(P(1).director->state(), PlayState::Playing);
  EXPECT_FALSE(reticle->isOn);
  EXPECT_FALSE(P(1).control->IntroPlayed());
  engine.RunFor(1.1);
  EXPECT_TRUE(P(1).control->IntroPlayed());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"Page1:off", "Page1:on"}));
  EXPECT_TRUE(reticle->isOn);  // usesReticle
}

TEST_F(ExperienceControlTest, IntroRulesAcrossFindsLossesAndOtherPages) {
  BuildScene();
  engine.Step();
  // Lost during the intro: the intro stops and plays again on the next find.
  Show("Page1");
  engine.RunFor(0.5);
  Hide();
  EXPECT_EQ(P(1).director->state(), PlayState::Stopped);
  EXPECT_FALSE(P(1).control->IntroPlayed());
  engine.RunFor(1.0);
  EXPECT_FALSE(P(1).control->IntroPlayed());
  Show("Page1");
  EXPECT_EQ(P(1).director->state(), PlayState::Playing);
  engine.RunFor(1.1);
  ASSERT_TRUE(P(1).control->IntroPlayed());

  // Lost and found again: no intro, every experience switched on.
  Hide();
  hooks.calls.clear();
  log.Clear();
  Show("Page1");
  EXPECT_EQ(P(1).director->state(), PlayState::Stopped);
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"Page1:on"});
  EXPECT_TRUE(log.Contains("Turning on Page1"));

  // Another page in between: Page1's intro plays again.
  Show("Page2");
  EXPECT_FALSE(P(1).control->IntroPlayed());
  engine.RunFor(1.1);
  Show("Page1");
  EXPECT_EQ(P(1).director->state(), PlayState::Playing);
}

TEST_F(ExperienceControlTest, ResetOnTargetLostForgetsTheIntro) {
  BuildScene(1);
  P(1).control->resetExperienceOnTargetLost = true;
  engine.Step();
  Show("Page1");
  engine.RunFor(1.1);
  ASSERT_TRUE(P(1).control->IntroPlayed());
  Hide();
  EXPECT_FALSE(P(1).control->IntroPlayed());
  Show("Page1");
  EXPECT_EQ(P(1).director->state(), PlayState::Playing);
}

TEST_F(ExperienceControlTest, AReloadedSceneSkipsTheIntroOfTheSamePageOnly) {
  BuildScene();
  engine.Step();
  Show("Page3");
  engine.RunFor(1.1);
  BuildScene();  // a fresh AR scene: new controls, the record holds the destroyed one
  ASSERT_TRUE(ExperienceControl::currentController.HoldsDestroyed());
  EXPECT_EQ(ExperienceControl::currentController.experienceNumber, 2);
  hooks.calls.clear();
  engine.Step();  // Page3 is still in view: found in the first frame
  EXPECT_TRUE(P(3).control->IntroPlayed());
  EXPECT_EQ(hooks.calls.back(), "Page3:on");
  EXPECT_EQ(hooks.Count("Page3:off"), 0);
  Hide();

  // Page 5's counterpart: any other page found first plays its intro.
  BuildScene();
  engine.Step();
  Show("Page2");
  EXPECT_FALSE(P(2).control->IntroPlayed());
  EXPECT_EQ(P(2).director->state(), PlayState::Playing);

  // Cleared record: every page plays its intro.
  engine.RunFor(1.1);
  ExperienceControl::ClearController();
  BuildScene();
  engine.Step();
  Show("Page2");
  EXPECT_FALSE(P(2).control->IntroPlayed());
}

TEST_F(ExperienceControlTest, FoundEventsAreIgnoredWhileHandingOver) {
  BuildScene();
  engine.Step();
  reticle->ToggleOnOff(true);
  hooks.calls.clear();
  StereoVRHelper::transitioning = true;
  Show("Page1");
  EXPECT_TRUE(hooks.calls.empty());
  EXPECT_TRUE(reticle->isOn);
  EXPECT_FALSE(ExperienceControl::currentController.set);
  EXPECT_EQ(P(1).director->state(), PlayState::Stopped);
  StereoVRHelper::transitioning = false;
}

TEST_F(ExperienceControlTest, AnExperienceJoinsOneCollectionOnly) {
  BuildScene(1);
  PageExperienceCollection second({P(1).experience});
  EXPECT_TRUE(log.Contains("ERROR: This PageExperience is already part of a collection."));
  EXPECT_EQ(P(1).experience->collection(), P(1).control->pageExperienceCollection.get());
}

}  // namespace
}  // namespace bookar::testing
