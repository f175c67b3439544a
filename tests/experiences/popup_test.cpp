// Pop-up panels and the science pop-up.
#include "experience_fixture.h"
#include "experiences/popup_experience.h"

namespace bookar::testing {
namespace {

// Builds one page with an unfolding panel and a science pop-up side by side, so the tests can see
// how a click on one affects the other. A click comes either from looking at the item for
// kClickFrames or from calling Clicked directly, and the checks then read the panel's angle or the
// timeline's state. Show and Hide find and lose the page.
class PopupTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      exp = &p.object->AddComponent<PopupExperience>();
      exp->enableOnIntroComplete = true;
      auto& button = Item(s, *p.object, "Button", {0, 0, 3});
      pivot = &s.CreateObject("Pivot", p.object);
      s.CreateObject("Panel", pivot);
      popup = &button.AddComponent<InteractivePopup>();
      popup->pivot = pivot;
      popup->targetRotation = {-90, 0, 0};
      popup->popupAnimationTime = 0.5f;
      // The science pop-up on the same page.
      science = &p.object->AddComponent<ScienceExperience>();
      auto& director = s.CreateObject("ScienceDirector", p.object);
      science->playableDirector = &director.AddComponent<PlayableDirector>();
      auto t = std::make_shared<TimelineAsset>();
      t->name = "Science";
      // Five seconds, so the timeline is still playing when a test interrupts it half a second in.
      t->duration = 5;
      science->scienceTimeline = t;
      professor = &s.CreateObject("Professor", p.object);
      professor->transform().SetPosition({1, 2, 3});
      anchor = &s.CreateObject("Anchor", p.object);
      anchor->transform().SetPosition({-1, 0, 4});
      sciencePopup = &Item(s, *p.object, "ScienceButton", {1, 0, 3}).AddComponent<InteractiveSciencePopup>();
      sciencePopup->professor = professor;
      sciencePopup->professorAnchor = anchor;
      AddRig(s);
    });
    engine.Step();
    Show("Page1");
    // Ten frames outlast the 0.1 s intro, whose end switches the pop-up experience on. The calls
    // recorded until then are dropped so that a test sees only its own.
    engine.RunFrames(10);
    hooks.calls.clear();
  }
  // Unsigned angle from the folded pose, so the target of -90 degrees reads as 90 and a swing
  // beyond it as more.
  float Opened() const { return math::Angle(pivot->transform().localRotation(), math::Identity()); }

  PopupExperience* exp = nullptr;
  InteractivePopup* popup = nullptr;
  SceneObject* pivot = nullptr;
  ScienceExperience* science = nullptr;
  InteractiveSciencePopup* sciencePopup = nullptr;
  SceneObject *professor = nullptr, *anchor = nullptr;
};

TEST_F(PopupTest, AClickUnfoldsThePanelToItsAngleWithAnOvershoot) {
  EXPECT_TRUE(popup->gameObject().activeSelf());
  EXPECT_FALSE(pivot->activeSelf());
  Look(popup->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_TRUE(pivot->activeSelf());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"Page1:reset"}));  // the page's other experiences
  float most = 0;
  for (int i = 0; i < 30; ++i) {
    // Sampled on each frame, because the swing is over once the unfold ends; the standard curve
    // peaks about a tenth past its goal, near 99 degrees.
    engine.Step();
    most = std::max(most, Opened());
  }
  EXPECT_GT(most, 95);  // easeOutBack swings past the open angle
  EXPECT_TRUE(math::SameRotation(pivot->transform().localRotation(), math::Euler(-90, 0, 0)));
  EXPECT_FALSE(popup->IsTriggered());  // stays clickable
  // Another experience's click resets this one, which leaves the panel open.
  sciencePopup->Clicked();
  EXPECT_TRUE(pivot->activeSelf());
  EXPECT_NEAR(Opened(), 90, 0.01);
}

TEST_F(PopupTest, TurningOffFoldsAndHidesAndCancelsAnUnfoldInProgress) {
  popup->Clicked();
  engine.RunFrames(10);
  // A precondition: without an unfold under way the rest of the test would prove nothing.
  ASSERT_GT(Opened(), 10);
  Hide();  // mid-unfold
  EXPECT_FALSE(popup->gameObject().activeSelf());
  EXPECT_FALSE(pivot->activeSelf());
  // Longer than the whole 0.5 s unfold, so one left running would have reached 90.
  engine.RunFrames(40);
  EXPECT_NEAR(Opened(), 0, 0.01);  // the unfold did not carry on
  Show("Page1");
  EXPECT_TRUE(popup->gameObject().activeSelf());
  EXPECT_FALSE(pivot->activeSelf());
  // The same off and on without losing the page, called on the experience itself.
  exp->TurnOffExperience();
  exp->TurnOnExperience();
  EXPECT_TRUE(popup->gameObject().activeSelf());
  EXPECT_FALSE(pivot->activeSelf());
  EXPECT_NEAR(Opened(), 0, 0.01);
}

TEST_F(PopupTest, TheSciencePopupMovesThePresenterPlaysTheTimelineAndLossPutsItBack) {
  PlayableDirector* d = science->playableDirector.get();
  // The fixture does not set this field; the pop-up takes the director from the page's
  // ScienceExperience.
  EXPECT_EQ(sciencePopup->playableDirector.get(), d);
  sciencePopup->Clicked();
  EXPECT_TRUE(math::Approximately(professor->transform().position(), {-1, 0, 4}));
  EXPECT_EQ(d->state(), PlayState::Playing);
  EXPECT_EQ(d->playableAsset(), science->scienceTimeline);
  EXPECT_FALSE(reticle->isOn);
  engine.RunFrames(30);
  EXPECT_TRUE(math::Approximately(professor->transform().position(), {-1, 0, 4}));
  Hide();
  EXPECT_TRUE(math::Approximately(professor->transform().position(), {1, 2, 3}));
  // A reset (another item of the page clicked) stops the timeline and hides the presenter.
  Show("Page1");
  sciencePopup->Clicked();
  popup->Clicked();
  EXPECT_EQ(d->state(), PlayState::Stopped);
  EXPECT_FALSE(professor->activeSelf());
}

}  // namespace
}  // namespace bookar::testing
