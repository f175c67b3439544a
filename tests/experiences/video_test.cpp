// Video screens over a page: a clip screen and a timeline screen, one at a
// time, with the headset buttons' highlights and the finished step.
#include "accounts/progress_manager.h"
#include "app/runner.h"
#include "experience_fixture.h"
#include "experiences/video_experience.h"
#include "platform/content/book_project.h"
#include "platform/content/registry.h"
#include "platform/services/rendering.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "vr/stereo_vr_helper.h"
#include "vr/video_360.h"
#include "vr/vr_transition.h"

namespace bookar::testing {
namespace {

// Puts a clip screen, a timeline screen and a headset button on one page and checks what changes
// together when a screen starts, finishes, is replaced or loses its page. The gaze clicks a
// screen, which hides the highlights and turns on that screen's surface; finishing brings the
// highlights back. Where the exact frame of a change is not fixed, the tests wait for a condition
// with a frame limit. The log tells a natural finish from an interruption.
class VideoTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    // A static flag that outlives the fixture, so it is cleared here and again in TearDown; a test
    // that stopped while it was set would otherwise change the next one.
    StereoVRHelper::transitioning = false;
    seeThru = std::make_shared<Material>("SeeThru");
    playerMat = std::make_shared<Material>("VideoPlayer");
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      experience = &p.object->AddComponent<VideoExperience>();
      experience->enableOnIntroComplete = true;
      experience->seeThruMaterial = seeThru;
      experience->videoPlayerMaterial = playerMat;
      experience->enableModels = true;
      auto& model = s.CreateObject("Volcano", p.object);
      experience->models.emplace_back(&model.transform());
      auto& a = Item(s, *p.object, "ClipScreen", {-1, 0, 3});
      auto clip = std::make_shared<VideoClipAsset>();
      clip->name = "Eruption";
      // Three seconds leave the interrupting tests time to act before the clip ends by itself.
      clip->duration = 3;
      clip->width = 4;
      clip->height = 4;
      clip->frameRate = 10;
      a.AddComponent<VideoPlayer>().SetClip(clip);
      a.AddComponent<Renderer>().SetSharedMaterial(seeThru);
      // Attached to this screen alone, so the log shows that a finish records a step only where
      // there is one to record.
      RecordProgress& step = a.AddComponent<RecordProgress>();
      step.expName = "Volcano";
      step.stepNum = "watched";
      clipItem = &a.AddComponent<InteractiveVideo>();
      auto& b = Item(s, *p.object, "TimelineScreen", {1, 0, 3});
      auto show = std::make_shared<TimelineAsset>();
      show->name = "Show";
      show->duration = 1;
      b.AddComponent<PlayableDirector>().SetPlayableAsset(show);
      b.AddComponent<Renderer>().SetSharedMaterial(seeThru);
      timelineItem = &b.AddComponent<InteractiveVideo>();
      // A headset button under the experience: its highlight goes with the screens'.
      auto& vr = Item(s, *p.object, "VRButton", {0, 2, 3});
      vrItem = &vr.AddComponent<InteractiveVR>();
      AddRig(s);
    });
    engine.Step();
    Show("Page1");
    engine.RunFrames(10);  // the intro ends and the screens appear
  }
  void TearDown() override {
    StereoVRHelper::transitioning = false;
    ExperienceTest::TearDown();
  }
  // Tests the condition before each frame and once more at the end, so it runs no frame when the
  // condition already holds and returns false only if the limit passed without it.
  template <typename F>
  bool RunUntil(F done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) engine.Step();
    return done();
  }
  Renderer& Surface(InteractiveVideo* i) { return *i->GetComponent<Renderer>(); }
  bool HighlightsShown() {
    return clipItem->outline()->activeSelf() && timelineItem->outline()->activeSelf() &&
           vrItem->outline()->activeSelf();
  }
  // Not the negation of HighlightsShown: when only some outlines are active both return false, so
  // a single highlight left behind fails either check.
  bool HighlightsHidden() {
    return !clipItem->outline()->activeSelf() && !timelineItem->outline()->activeSelf() &&
           !vrItem->outline()->activeSelf();
  }

  std::shared_ptr<Material> seeThru, playerMat;
  VideoExperience* experience = nullptr;
  InteractiveVideo *clipItem = nullptr, *timelineItem = nullptr;
  InteractiveVR* vrItem = nullptr;
};

TEST_F(VideoTest, AClipScreenPlaysWithThePlayerMaterialThenRecordsItsStepOnce) {
  // The fixture does not set this flag: the item takes its kind from the components beside it, and
  // the screen with a director instead of a player reads false.
  ASSERT_TRUE(clipItem->video);
  ASSERT_TRUE(clipItem->gameObject().activeSelf());
  ASSERT_TRUE(HighlightsShown());
  Look(clipItem->gameObject());
  engine.RunFrames(kClickFrames);
  ASSERT_TRUE(clipItem->videoPlaying());
  EXPECT_TRUE(HighlightsHidden());
  EXPECT_TRUE(Surface(clipItem).enabled());
  EXPECT_FALSE(Surface(timelineItem).enabled());
  EXPECT_EQ(Surface(clipItem).sharedMaterial(), playerMat);
  // videoPlaying is already true after the click, while the player itself may need further frames
  // before it reports playing.
  ASSERT_TRUE(RunUntil([&] { return clipItem->GetComponent<VideoPlayer>()->isPlaying(); }, 30));
  LookAway();
  // 240 frames are 4 s, against a clip of 3 s.
  ASSERT_TRUE(RunUntil([&] { return !clipItem->videoPlaying(); }, 240));
  EXPECT_EQ(log.Count("VIDEO FINISHED PLAYING"), 1);
  EXPECT_EQ(log.Count("SET FLOATER PROG:"), 1);  // the step's recording, no parent signed in
  EXPECT_TRUE(HighlightsShown());
  EXPECT_FALSE(Surface(clipItem).enabled());
  EXPECT_EQ(Surface(clipItem).sharedMaterial(), seeThru);
  // Another second, to catch a finish that is reported twice.
  engine.RunFrames(60);
  EXPECT_EQ(log.Count("VIDEO FINISHED PLAYING"), 1);
}

TEST_F(VideoTest, ATimelineScreenPlaysItsDirectorAndKeepsItsMaterial) {
  ASSERT_FALSE(timelineItem->video);
  Look(timelineItem->gameObject());
  engine.RunFrames(kClickFrames);
  ASSERT_TRUE(timelineItem->videoPlaying());
  PlayableDirector& d = *timelineItem->GetComponent<PlayableDirector>();
  EXPECT_EQ(d.state(), PlayState::Playing);
  // The player material is for clips; a screen driven by a director keeps the one it was authored
  // with.
  EXPECT_EQ(Surface(timelineItem).sharedMaterial(), seeThru);
  EXPECT_TRUE(Surface(timelineItem).enabled());
  EXPECT_TRUE(HighlightsHidden());
  LookAway();
  ASSERT_TRUE(RunUntil([&] { return !timelineItem->videoPlaying(); }, 120));
  EXPECT_EQ(log.Count("VIDEO FINISHED PLAYING"), 1);
  EXPECT_EQ(log.Count("SET FLOATER PROG:"), 0);  // no RecordProgress on this screen
  EXPECT_TRUE(HighlightsShown());
  EXPECT_FALSE(Surface(timelineItem).enabled());
}

TEST_F(VideoTest, ASecondScreenStopsTheFirstBeforeItStarts) {
  Look(clipItem->gameObject());
  engine.RunFrames(kClickFrames);
  VideoPlayer& player = *clipItem->GetComponent<VideoPlayer>();
  ASSERT_TRUE(RunUntil([&] { return player.isPlaying(); }, 30));
  Look(timelineItem->gameObject());
  engine.RunFrames(kClickFrames);
  ASSERT_TRUE(timelineItem->videoPlaying());
  EXPECT_FALSE(clipItem->videoPlaying());
  // The player has to stop as well as the item's flag, or the clip would run on behind the new
  // screen.
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(Surface(clipItem).sharedMaterial(), seeThru);
  EXPECT_FALSE(Surface(clipItem).enabled());
  EXPECT_TRUE(Surface(timelineItem).enabled());
  EXPECT_TRUE(HighlightsHidden());  // the first one's turn-off showed them; the click hid them again
  // An interrupted clip does not count as finished.
  EXPECT_EQ(log.Count("VIDEO FINISHED PLAYING"), 0);
}

TEST_F(VideoTest, LosingThePageTurnsScreensAndModelsOff) {
  SceneObject& model = experience->models[0].get()->gameObject();
  EXPECT_TRUE(model.activeSelf());  // enableModels
  Look(clipItem->gameObject());
  engine.RunFrames(kClickFrames);
  ASSERT_TRUE(clipItem->videoPlaying());
  Hide();
  EXPECT_FALSE(clipItem->videoPlaying());
  EXPECT_FALSE(clipItem->GetComponent<VideoPlayer>()->isPlaying());
  EXPECT_FALSE(clipItem->gameObject().activeSelf());
  EXPECT_FALSE(timelineItem->gameObject().activeSelf());
  EXPECT_FALSE(model.activeSelf());
  // Gives a routine that survived the loss time to report a finish.
  engine.RunFrames(120);
  EXPECT_EQ(log.Count("VIDEO FINISHED PLAYING"), 0);
}

// During a hand-over the scheduler's routines run on: the hand-over's own are among them.
TEST_F(VideoTest, TurningOffDuringAHandOverLeavesTheSchedulerRunning) {
  bool ran = false;
  // A local struct, since a function cannot be defined inside another. The routine writes through
  // a pointer to the test's local variable, which must stay alive until the routine has ended or
  // been stopped.
  struct Flag {
    static Routine Later(bool* ran) {
      co_await WaitForSeconds(0.5);
      *ran = true;
    }
  };
  RoutineScheduler::Run(Flag::Later(&ran), experience);
  StereoVRHelper::transitioning = true;
  clipItem->TurnOffVideo();
  // 40 frames are about 0.67 s, past the routine's wait of 0.5 s.
  engine.RunFrames(40);
  EXPECT_TRUE(ran);
  ran = false;
  StereoVRHelper::transitioning = false;
  RoutineScheduler::Run(Flag::Later(&ran), experience);
  // Outside a hand-over, turning the video off also stops routines that are not its own: this one
  // was started with the experience, not the screen, and does not get to set the flag.
  clipItem->TurnOffVideo();
  engine.RunFrames(40);
  EXPECT_FALSE(ran);
}

// A screen that could never play is refused when the scene loads, not met
// with a null call when a child looks at it; a clip or a timeline will do.
TEST(VideoContentTest, AScreenWithNeitherAPlayerNorADirectorIsALoadError) {
  RegisterAllComponents();
  Engine engine;
  Scene s("t", true);
  std::vector<LoadError> errors;
  auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "Page", "components": [{"type": "VideoExperience"}], "children": [
      {"name": "Bare", "components": [{"type": "InteractiveVideo"}]},
      {"name": "Clip", "components": [{"type": "VideoPlayer"}, {"type": "InteractiveVideo"}]},
      {"name": "Timeline", "components": [{"type": "PlayableDirector"}, {"type": "InteractiveVideo"}]}]}]})");
  EXPECT_FALSE(BuildSceneFromJson(doc, "t.json", s, nullptr, errors));
  // Fatal on a mismatch, because the lines below index the first error. Its path ends in Bare's
  // component; the screens with a player or a director add no error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "/objects/0/children/0/components/0");
  EXPECT_NE(errors[0].reason.find("needs a VideoPlayer or a PlayableDirector"), std::string::npos);
  // Empties the process-wide registry for the tests that follow.
  ComponentRegistry::Get().Clear();
}

}  // namespace
}  // namespace bookar::testing
