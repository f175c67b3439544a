/*
 * Follows a click on a model or sound button through its whole cycle: highlights hide, the model
 * grows or fades in, the narration plays, and the page returns to idle. Clicks are made by aiming
 * the camera and running kClickFrames, and later checks count frames from the click at 60 a
 * second. The headless audio manager gives each sound a fixed length, so the end of a narration
 * falls on a predictable frame. Target loss and an explicit turn-off are tested as the other ways
 * out of the cycle.
 */
#include "experience_fixture.h"
#include "experiences/audio_experience.h"
#include "experiences/model_experience.h"
#include "platform/services/ui.h"

namespace bookar::testing {
namespace {

// Sets up two model buttons that differ in how the model appears: A grows and spins, B fades in a
// picture.
class ModelTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    AddSound("Narration1", 1.0);
    AddSound("Narration2", 1.0);
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      experience = &p.object->AddComponent<ModelExperience>();
      experience->enableOnIntroComplete = true;
      auto& a = Item(s, *p.object, "ModelA", {-1, 0, 3});
      auto& b = Item(s, *p.object, "ModelB", {1, 0, 3});
      auto& ma = s.CreateObject("VolcanoModel", p.object);
      // An authored scale other than one shows that the grow-in ends at the model's own scale, not
      // at 1.
      ma.transform().SetLocalScale({2, 2, 2});
      auto& mb = s.CreateObject("Picture", p.object);
      mb.AddComponent<UIImage>().color = Color(1, 1, 1, 1);
      itemA = &a.AddComponent<InteractiveModel>();
      itemA->model = &ma;
      itemA->spin = true;
      itemA->secondsPerRevolution = 2;
      itemA->audioID = "Narration1";
      itemB = &b.AddComponent<InteractiveModel>();
      itemB->model = &mb;
      itemB->fade = true;
      itemB->audioID = "Narration2";
      modelA = &ma;
      modelB = &mb;
      AddRig(s);
    });
    engine.Step();
    Show("Page1");
    engine.RunFrames(10);  // the short intro ends and the buttons appear
  }
  ModelExperience* experience = nullptr;
  InteractiveModel *itemA = nullptr, *itemB = nullptr;
  SceneObject *modelA = nullptr, *modelB = nullptr;
};

TEST_F(ModelTest, GrowInWithOvershootSpinNarrationThenBackToIdle) {
  ASSERT_TRUE(itemA->gameObject().activeSelf());
  EXPECT_FALSE(modelA->activeSelf());  // the first lost pass hid every model
  Look(itemA->gameObject());
  engine.RunFrames(kClickFrames);
  ASSERT_TRUE(itemA->modelPlaying());
  EXPECT_TRUE(modelA->activeSelf());
  EXPECT_FALSE(itemA->outline()->activeSelf());
  EXPECT_FALSE(itemB->outline()->activeSelf());  // every highlight hides
  float peak = 0;
  // Stops one frame short of the 30-frame grow-in, while the overshoot past the authored scale of
  // 2 has already been seen.
  for (int i = 0; i < 29; ++i) {
    engine.Step();
    peak = std::max(peak, modelA->transform().localScale().x);
  }
  EXPECT_GT(peak, 2.05f);
  // The narration waits for the grow-in, so nothing may be audible yet.
  EXPECT_FALSE(audio->IsPlaying("Narration1"));
  engine.Step();  // 0.5 s after the click
  EXPECT_EQ(modelA->transform().localScale(), Vector3(2, 2, 2));
  engine.Step();  // the routine sees the grow-in done
  EXPECT_TRUE(log.Contains("Pseudo Breakpoint"));
  EXPECT_TRUE(audio->IsPlaying("Narration1"));
  // Spinning at 180 degrees a second about its own up axis.
  Vector3 f0 = modelA->transform().forward();
  // One turn in 2 s is 3 degrees a frame, so 15 frames give 45.
  engine.RunFrames(15);  // a quarter second: 45 degrees
  EXPECT_NEAR(math::Angle(f0, modelA->transform().forward()), 45, 1.0);
  // With the 15 frames above this makes 75, more than the 60 frames of the one-second narration.
  engine.RunFrames(60);  // the narration ends while the gaze stays
  EXPECT_FALSE(itemA->modelPlaying());
  EXPECT_FALSE(modelA->activeSelf());
  EXPECT_TRUE(itemA->outline()->activeSelf());
  EXPECT_TRUE(itemB->outline()->activeSelf());
  EXPECT_TRUE(reticle->previousGazeInteraction == itemA);  // the gaze never left
}

TEST_F(ModelTest, AClickOnAnotherModelStopsTheFirstNarrationFirst) {
  // After the click, 30 frames grow the model and one lets the routine notice it, so 32 leaves the
  // narration just started.
  Look(itemA->gameObject());
  engine.RunFrames(kClickFrames + 32);
  ASSERT_TRUE(audio->IsPlaying("Narration1"));
  Look(itemB->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_FALSE(itemA->modelPlaying());
  EXPECT_FALSE(audio->IsPlaying("Narration1"));
  EXPECT_FALSE(modelA->activeSelf());
  EXPECT_TRUE(itemB->modelPlaying());
  // The picture fades in (linear) instead of growing.
  EXPECT_TRUE(modelB->activeSelf());
  // The fade takes 30 frames, and one more lets the routine see it finished and start the
  // narration.
  engine.RunFrames(31);
  EXPECT_EQ(modelB->GetComponent<UIImage>()->color.a, 1);
  EXPECT_TRUE(audio->IsPlaying("Narration2"));
}

// Besides the page's own cleanup, this checks that a loss ends routines the page never started.
TEST_F(ModelTest, TargetLossStopsEverythingAndTurnOffEndsOtherSchedulerRoutines) {
  Look(itemA->gameObject());
  engine.RunFrames(kClickFrames + 32);
  ASSERT_TRUE(audio->IsPlaying("Narration1"));
  struct Other {
    // The pointer is copied into the coroutine's frame, so it stays usable across suspensions as
    // long as the caller's counter lives.
    static Routine Forever(int* n) {
      while (true) {
        ++*n;
        // Hands control back once a frame; without it the loop would never return to the
        // scheduler.
        co_await NextFrame();
      }
    }
  };
  int ticks = 0;
  auto other = RoutineScheduler::Run(Other::Forever(&ticks));
  pages[0].control->TrackingLost();
  EXPECT_FALSE(audio->IsPlaying("Narration1"));
  EXPECT_FALSE(modelA->activeSelf());
  EXPECT_FALSE(itemA->gameObject().activeSelf());
  EXPECT_FALSE(itemB->gameObject().activeSelf());
  EXPECT_FALSE(other.IsRunning());  // the scheduler-wide stop
}

TEST_F(ModelTest, AFadeItemWithoutAnImageStaysPlayingUntilTurnedOff) {
  // Removed immediately, so the image is already gone when the item is clicked and the fade has
  // nothing to work on.
  DestroyImmediate(modelB->GetComponent<UIImage>());
  itemB->gameObject().GetComponent<InteractiveModel>();
  Look(itemB->gameObject());
  // Two seconds after the click the item has neither moved on to its narration nor gone back to
  // idle; the explicit turn-off below is what ends it.
  engine.RunFrames(kClickFrames + 120);
  EXPECT_TRUE(itemB->modelPlaying());
  EXPECT_FALSE(audio->IsPlaying("Narration2"));
  experience->TurnOffCurrentModel();
  EXPECT_FALSE(itemB->modelPlaying());
}

// Pairs a button whose sound exists with one whose sound was never added to the audio manager.
class AudioTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    AddSound("Hello", 0.5);
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      p.object->AddComponent<AudioExperience>().enableOnIntroComplete = true;
      buttonA = &Item(s, *p.object, "HelloButton", {-1, 0, 3}).AddComponent<InteractiveAudio>();
      buttonA->audioID = "Hello";
      buttonB = &Item(s, *p.object, "UnknownButton", {1, 0, 3}).AddComponent<InteractiveAudio>();
      buttonB->audioID = "NoSuchSound";
      AddRig(s);
    });
    engine.Step();
    Show("Page1");
    engine.RunFrames(10);
  }
  InteractiveAudio *buttonA = nullptr, *buttonB = nullptr;
};

TEST_F(AudioTest, PlaysAtTheButtonThenReturnsAndCanBeClickedAgain) {
  Look(buttonA->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_TRUE(buttonA->audioPlaying());
  EXPECT_TRUE(audio->IsPlaying("Hello"));
  EXPECT_FALSE(buttonB->outline()->activeSelf());
  ASSERT_FALSE(audio->PlayingSounds().empty());
  // The sound lasts 30 frames; one more lets the button see that it has ended.
  engine.RunFrames(31);
  EXPECT_FALSE(buttonA->audioPlaying());
  EXPECT_TRUE(buttonB->outline()->activeSelf());
  EXPECT_TRUE(reticle->previousGazeInteraction == buttonA);  // gaze still there
  LookAway();
  // One frame with the gaze elsewhere makes the reticle forget the button, so that looking back
  // starts a new fill.
  engine.Step();
  Look(buttonA->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_TRUE(buttonA->audioPlaying());  // filled and clicked again
}

TEST_F(AudioTest, AnUnknownEventCountsAsNotPlaying) {
  Look(buttonB->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_TRUE(buttonB->audioPlaying());
  // A sound that cannot play looks the same as one that has ended, so the button does not stay
  // stuck in its playing state.
  engine.Step();
  EXPECT_FALSE(buttonB->audioPlaying());  // back to idle one frame after the click
}

}  // namespace
}  // namespace bookar::testing
