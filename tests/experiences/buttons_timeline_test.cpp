/*
 * Drives grouped buttons, a page trigger, timeline playback and the objects shared between pages
 * through the engine's frame loop, and checks their state after exact numbers of frames. Each
 * fixture builds an AR scene and steps it once; the button and timeline fixtures also show Page1
 * and run out its intro, while the shared-object tests show the page themselves. Input comes
 * either as gaze, by aiming the camera and running enough frames for the reticle to fill, or as a
 * direct call such as Clicked or TrackingLost, whose first effects are checked before another
 * frame runs. Frame counts assume 60 frames a second.
 */
#include "ar/registration.h"
#include "ar/shared_page_objects.h"
#include "ar/trigger_button.h"
#include "experience_fixture.h"
#include "experiences/audio_experience.h"
#include "experiences/timeline_experience.h"
#include "platform/content/builtin_components.h"
#include "platform/content/registry.h"
#include "platform/services/particles.h"
#include "platform/services/ui.h"
#include "shell/screen_fade.h"
#include "shell/registration.h"
#include "experiences/registration.h"
#include "ar/registration.h"

namespace bookar::testing {
namespace {

// Puts two grouped buttons and a trigger on a page whose recording experiences log into hooks, so
// a test can compare the order of resets and switch-ons.
class ButtonTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      group = &p.object->AddComponent<ButtonExperience>();
      group->enableOnIntroComplete = true;
      // The items stand more than a unit apart with colliders 0.2 wide, so a gaze aimed at one
      // does not touch another.
      x = &Item(s, *p.object, "X", {-1, 0, 3}).AddComponent<InteractiveButton>();
      y = &Item(s, *p.object, "Y", {1, 0, 3}).AddComponent<InteractiveButton>();
      // A second recording experience on the page: the one the trigger does not own.
      p.object->AddComponent<RecordingExperience>().hooks = &hooks;
      trigger = &Item(s, *p.object, "Trigger", {0, 1, 3}).AddComponent<InteractiveExperienceTrigger>();
      AddRig(s);
    });
    // The first frame runs with no page in view. Show then runs one frame, and ten more outlast
    // the 0.1 s intro (6 frames), so enableOnIntroComplete has taken effect before a test starts.
    engine.Step();
    Show("Page1");
    engine.RunFrames(10);
    // Drops the calls logged during loading and the intro, leaving the log to hold only what the
    // test causes.
    hooks.calls.clear();
  }
  ButtonExperience* group = nullptr;
  InteractiveButton *x = nullptr, *y = nullptr;
  InteractiveExperienceTrigger* trigger = nullptr;
};

TEST_F(ButtonTest, OneButtonOfTheGroupIsSelectedAtATime) {
  Look(x->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_TRUE(x->buttonPlaying());
  EXPECT_TRUE(x->IsTriggered());
  EXPECT_FALSE(reticle->isOn);
  Look(y->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_FALSE(x->buttonPlaying());
  EXPECT_FALSE(x->IsTriggered());
  EXPECT_TRUE(y->buttonPlaying());
  EXPECT_TRUE(y->IsTriggered());
  // A direct click on the selected one changes nothing in the group.
  y->Clicked();
  EXPECT_TRUE(y->buttonPlaying());
  // Losing the page deselects and hides every button.
  pages[0].control->TrackingLost();
  // No frame runs between the loss and these checks, so deselecting and hiding must happen inside
  // TrackingLost itself.
  EXPECT_FALSE(y->buttonPlaying());
  EXPECT_FALSE(y->gameObject().activeSelf());
  EXPECT_FALSE(x->gameObject().activeSelf());
  EXPECT_FALSE(reticle->isOn);
}

TEST_F(ButtonTest, TheTriggerSwitchesOnItsOwnExperienceOnce) {
  Look(trigger->gameObject());
  engine.RunFrames(kClickFrames);
  // The other experiences of the page were reset first, then its own (the page's first) switched on.
  EXPECT_EQ(trigger->pageExperience.get(), pages[0].experience);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"Page1:reset", "Page1:on"}));
  EXPECT_TRUE(trigger->IsTriggered());
  // 200 frames is more than three full click times of 62, all with the gaze still on the trigger,
  // yet the count stays at one.
  engine.RunFrames(200);
  EXPECT_EQ(hooks.Count("Page1:on"), 1);
  EXPECT_FALSE(reticle->isTweening);
  EXPECT_FALSE(reticle->isOn);  // hovering a triggered trigger hides the reticle
}

// Builds a page with a one-second timeline whose single event grows a star, and a button that
// plays it through the page's director.
class TimelineTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    // The event clip names its component and method as strings, so the component types are
    // registered before the scene is built.
    RegisterEngineComponents(ComponentRegistry::Get());
    RegisterArComponents(ComponentRegistry::Get());  // the experience types build on the AR ones
    RegisterExperienceComponents(ComponentRegistry::Get());
    InstallTimelineEventResolver(engine);
    AddSound("Hello", 10);
    show = std::make_shared<TimelineAsset>();
    show->name = "Show";
    show->duration = 1.0;
    TimelineTrack events;
    events.kind = TimelineTrack::Kind::Event;
    events.name = "Star";
    // The event fires at 0.1 s and the growth lasts 0.5 s, so the star is full size at about 0.6
    // s, inside the one-second timeline.
    events.clips.push_back({0.1, "TimelineEventHelper", "ScaleObjectIn", 0.5f});
    show->tracks.push_back(events);
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      timeline = &p.object->AddComponent<TimelineExperience>();
      timeline->enableOnIntroComplete = true;
      narration = &p.object->AddComponent<AudioExperience>();
      narration->enableOnIntroComplete = true;
      auto& dir = s.CreateObject("Director", p.object);
      director = &dir.AddComponent<PlayableDirector>();
      timeline->experienceDirector = director;
      auto& star = s.CreateObject("Star", p.object);
      star.AddComponent<TimelineEventHelper>();
      // The key equals the track's name, which is how the event track finds the star as its
      // target.
      director->SetBinding("Star", &star);
      starObject = &star;
      // Listing the star among the models is what makes the experience hide it again when the
      // timeline is over.
      timeline->models.emplace_back(&star.transform());
      button = &Item(s, *p.object, "Play", {0, 0, 3}).AddComponent<InteractiveTimeline>();
      button->timeline = show;
      AddRig(s);
    });
    engine.Step();
    Show("Page1");
    engine.RunFrames(10);
    hooks.calls.clear();
  }
  // The registry is shared by the whole process, so it is emptied here to keep these registrations
  // from reaching later tests.
  void TearDown() override {
    ComponentRegistry::Get().Clear();
    ExperienceTest::TearDown();
  }
  std::shared_ptr<TimelineAsset> show;
  TimelineExperience* timeline = nullptr;
  AudioExperience* narration = nullptr;
  PlayableDirector* director = nullptr;
  InteractiveTimeline* button = nullptr;
  SceneObject* starObject = nullptr;
};

TEST_F(TimelineTest, AClickPlaysTheTimelineAndResetsOneFrameAfterTheDirectorStops) {
  Look(button->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_EQ(director->state(), PlayState::Playing);
  EXPECT_FALSE(button->gameObject().activeSelf());  // every experience on the object is off
  EXPECT_FALSE(reticle->previousGazeInteraction);   // the reticle forgot the click
  // 20 frames is about 0.33 s: past the event at 0.1 s, but before the growth ends, so only a
  // scale above zero is expected.
  engine.RunFrames(20);
  EXPECT_TRUE(starObject->transform().localScale().x > 0);  // the event clip grew the star in
  // Run until the director stops, then check the frame after.
  int guard = 0;
  while (director->state() == PlayState::Playing && guard++ < 120) engine.Step();
  // The loop above gives up after 120 frames, twice the timeline's length, so a director that
  // never stops cannot hang the test.
  EXPECT_FALSE(button->gameObject().activeSelf());  // not in the same frame
  engine.Step();
  EXPECT_TRUE(button->gameObject().activeSelf());   // reset, then switched on again
  EXPECT_FALSE(starObject->activeSelf());           // models stay hidden
  EXPECT_FALSE(director->playableAsset());
}

TEST_F(TimelineTest, LossDuringTheTimelineNeverRunsTheSwitchOn) {
  Look(button->gameObject());
  // Five frames after the click is about 0.08 s, so the page is lost while the timeline is still
  // running.
  engine.RunFrames(kClickFrames + 5);
  pages[0].control->TrackingLost();
  EXPECT_FALSE(director->playableAsset());
  // Two seconds outlast the one-second timeline and the frame after it, so a switch-on left
  // pending would have shown the button by now.
  engine.RunFrames(120);
  EXPECT_FALSE(button->gameObject().activeSelf());
}

TEST_F(TimelineTest, HelperOperationsReturnToTheAuthoredLook) {
  auto& o = scene().CreateObject("Helper");
  auto& img = o.AddComponent<UIImage>();
  img.color = Color::White();
  auto& h = o.AddComponent<TimelineEventHelper>();
  h.ScaleObjectOut(0.5f);
  // Half a second is 30 frames; the extra one is there because a tween takes its first step in the
  // frame after it is started. The one-second fades below run 61 frames for the same reason.
  engine.RunFrames(31);
  EXPECT_EQ(o.transform().localScale(), Vector3(0));
  h.ScaleObjectIn(0.5f);
  engine.RunFrames(31);
  EXPECT_EQ(o.transform().localScale(), Vector3(1));
  h.FadeImageOut(1);
  engine.RunFrames(61);
  // Fading out takes all four channels to zero, not just alpha, so the fade-in has to restore the
  // whole authored colour.
  EXPECT_EQ(img.color, Color(0, 0, 0, 0));
  h.FadeImageIn(1);
  engine.RunFrames(61);
  EXPECT_EQ(img.color, Color::White());
  h.StopParticleSystem();  // no particle system: nothing happens
}

TEST_F(TimelineTest, IntroExperienceHidesItsModelsAtOnceAndAgainOneFrameLater) {
  auto& intro = pages[0].object->AddComponent<IntroExperience>();
  auto& title = scene().CreateObject("Title", pages[0].object);
  intro.models.emplace_back(&title.transform());
  intro.TargetLost();
  EXPECT_FALSE(title.activeSelf());
  title.SetActive(true);  // something shows it again in the same frame
  // The second hide is deferred by one frame, so it also catches a model that other code showed
  // again after the loss.
  engine.Step();
  EXPECT_FALSE(title.activeSelf());
}

// Sets up the particle manager, the back button under its anchor and the screen fade, none of
// which are children of the page.
class SharedObjectsTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    // The target scene is an empty one that reports success, enough for the back button to have
    // somewhere to go.
    engine.scenes().Register("Elsewhere", [](Scene&, std::string&) { return true; });
    LoadScene("AR", [&](Scene& s) {
      // The 0.5 s intro is 30 frames, long enough for a test to act while it is still running.
      AddPage(s, "Page1", 0.5);
      AddRig(s);
      auto& pm = s.CreateObject("Particles");
      particles = &pm.AddComponent<ParticleManager>();
      auto& tp = s.CreateObject("Teleport", &pm);
      particles->teleport = &tp.AddComponent<ParticleSystem>();
      auto& tr = s.CreateObject("Transition", &pm);
      particles->transition = &tr.AddComponent<ParticleSystem>();
      auto& anchor = s.CreateObject("Anchor");
      anchor.AddComponent<ARBackButtonAnchor>();
      auto& b = s.CreateObject("Back", &anchor);
      b.transform().SetLocalPosition({0, 0, 3});
      b.AddComponent<BoxCollider>().size = {0.2f, 0.2f, 0.2f};
      back = &b.AddComponent<ARBackButton>();
      back->sceneName = "Elsewhere";
      auto& canvas = s.CreateObject("Canvas");
      auto& panel = s.CreateObject("Fade", &canvas);
      panel.AddComponent<UIImage>();
      canvas.AddComponent<ScreenFade>().fade = &panel.transform();
    });
    engine.Step();
  }
  ParticleManager* particles = nullptr;
  ARBackButton* back = nullptr;
};

TEST_F(SharedObjectsTest, TheyFollowThePageAndHideAtTheOriginWhenLost) {
  EXPECT_FALSE(particles->gameObject().activeSelf());
  tracking->ShowPage("Page1", math::TRS({0.1f, 0.2f, 0.4f}, math::Identity(), {1, 1, 1}));
  engine.Step();
  EXPECT_TRUE(particles->gameObject().activeSelf());
  EXPECT_TRUE(math::Approximately(particles->transform().position(), {0.1f, 0.2f, 0.4f}));
  EXPECT_TRUE(ARBackButtonAnchor::Instance->gameObject().activeSelf());
  EXPECT_EQ(ARBackButtonAnchor::Instance->CurrentExperience(), pages[0].control);
  // Started so that the loss has a playing effect to stop.
  particles->transition->Play(true);
  Hide();
  EXPECT_FALSE(particles->gameObject().activeSelf());
  EXPECT_EQ(particles->transform().position(), Vector3(0));
  EXPECT_FALSE(particles->transition->isPlaying());
  EXPECT_FALSE(ARBackButtonAnchor::Instance->CurrentExperience());
}

TEST_F(SharedObjectsTest, TransitionEffectGrowsThenFadesBeforeCompleting) {
  int done = 0;
  particles->TransitionEffect([&] { ++done; });
  SceneObject& t = particles->transition->gameObject();
  EXPECT_TRUE(t.activeSelf());
  EXPECT_EQ(t.transform().localScale(), Vector3(0));
  // The effect reaches scale 0.2 by 1.4 s, then 20 by 4.4 s (84 + 180 = 264 frames). The callback
  // must wait for the fade-out that follows, which ends within the next 31 frames.
  engine.RunFrames(84);  // 1.4 s
  EXPECT_TRUE(math::Approximately(t.transform().localScale(), Vector3(0.2f)));
  engine.RunFrames(180);  // 4.4 s
  EXPECT_TRUE(math::Approximately(t.transform().localScale(), Vector3(20)));
  EXPECT_EQ(done, 0);
  engine.RunFrames(31);  // the fade-out
  EXPECT_EQ(done, 1);
}

TEST_F(SharedObjectsTest, BackButtonKeepsTheReticleOnlyForAPageThatUsesIt) {
  tracking->ShowPage("Page1", math::TRS({0, 0, 0}, math::Identity(), {1, 1, 1}));
  engine.Step();
  reticle->ToggleOnOff(true);
  // The reticle is switched on by hand before each call, so that its state afterwards shows what
  // EndHovering decided.
  back->EndHovering();  // during the intro: hidden
  EXPECT_FALSE(reticle->isOn);
  engine.RunFrames(40);  // intro over
  reticle->ToggleOnOff(true);
  back->EndHovering();
  EXPECT_TRUE(reticle->isOn);
  pages[0].control->usesReticle = false;
  back->EndHovering();
  EXPECT_FALSE(reticle->isOn);
}

TEST_F(SharedObjectsTest, ClickingBackClearsTheRecordBeforeTheFadeThenLoads) {
  tracking->ShowPage("Page1", math::TRS({0, 0, 0}, math::Identity(), {1, 1, 1}));
  engine.Step();
  // Without a record set here, the check after the click would pass without proving anything.
  ASSERT_TRUE(ExperienceControl::currentController.set);
  back->Clicked();
  EXPECT_FALSE(ExperienceControl::currentController.set);  // at once, before the fade
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "AR");
  // The old scene stays active during the fade; 32 frames are enough for both the fade and the
  // load.
  engine.RunFrames(32);
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "Elsewhere");
}

}  // namespace
}  // namespace bookar::testing
