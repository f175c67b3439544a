// The single-video VR scene: the handed-over clip (or the scene's own) after
// an optional intro, a save only after a full viewing, and one return to
// the AR scene whichever way the user leaves.
#include <memory>
#include <string>

#include "accounts/progress_manager.h"
#include "app/state_dump.h"
#include "platform/services/audio.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "vr/update_video.h"
#include "vr/vr_fixture.h"
#include "vr/vr_transition.h"

namespace bookar::testing {
namespace {

class UpdateVideoTest : public VrTest {
 protected:
  void SetUp() override {
    VrTest::SetUp();
    RecordProgressAssist::ResetPending();
    RecordProgressAssist::expName = "Exp";
    RecordProgressAssist::stepNum = "step1";
    audio = std::make_shared<HeadlessAudioManager>();
    engine.services().Set<IAudioManager>(audio);
    engine.scenes().Register("AR", [this](Scene& s, std::string&) {
      ++arLoads;
      s.CreateObject("ARRoot");
      return true;
    });
  }
  void TearDown() override {
    RecordProgressAssist::ResetPending();
    VrTest::TearDown();
  }
  void Build(double introSeconds) {
    Options o;
    o.extra = [this, introSeconds](Scene& s) {
      auto& screen = s.CreateObject("Screen");
      player = &screen.AddComponent<VideoPlayer>();
      player->SetClip(Clip("Authored", 2));
      auto& m = s.CreateObject("Manager");
      if (introSeconds > 0) {
        auto t = std::make_shared<TimelineAsset>();
        t->name = "Intro";
        t->duration = introSeconds;
        intro = &m.AddComponent<PlayableDirector>();
        intro->SetPlayableAsset(t);
      }
      manager = &m.AddComponent<UpdateVideo>();
      manager->video = player;
      manager->director = intro;
      manager->arScene = "AR";
      auto& floater = s.CreateObject("Floater");
      floater.AddComponent<RecordProgress>();
      floater.AddComponent<RecordProgressAssist>();
    };
    BuildVrScene(o);
  }
  // Runs on well past any countdown, so a second return would show.
  void RunOn(double seconds) {
    double end = engine.time().time + seconds;
    while (engine.time().time < end) engine.Step();
  }
  template <typename F>
  bool RunUntilTrue(F done, double seconds) {
    double end = engine.time().time + seconds;
    while (!done() && engine.time().time < end) engine.Step();
    return done();
  }
  void BackCase(double introSeconds);
  int Saves() const { return log.Count("TRIGGERING Exp step1"); }

  std::shared_ptr<HeadlessAudioManager> audio;
  VideoPlayer* player = nullptr;
  PlayableDirector* intro = nullptr;
  UpdateVideo* manager = nullptr;
  int arLoads = 0;
};

TEST_F(UpdateVideoTest, TheHandedOverClipPlaysToItsEndThenTheStepIsSavedOnceAndTheArSceneLoadsOnce) {
  Choose(Setting::Mixed);
  InteractiveVR::labVideo = Clip("FromThePage", 2);
  Build(1);
  bool introPlayed = false, sawBack = false;
  double end = engine.time().time + 2;
  while (engine.time().time < end) {
    engine.Step();
    introPlayed |= intro->state() == PlayState::Playing;
    sawBack |= back->isShowing();
    if (player->isPlaying()) break;
  }
  EXPECT_TRUE(introPlayed);
  EXPECT_TRUE(sawBack);
  ASSERT_TRUE(RunUntilTrue([&] { return player->isPlaying(); }, 2));
  EXPECT_EQ(player->clip()->name, "FromThePage");
  ASSERT_TRUE(RunUntilTrue([&] { return !player->isPlaying(); }, 3));
  engine.Step();
  EXPECT_FALSE(back->isShowing()) << "hidden when the video has ended";
  RunOn(2);
  EXPECT_EQ(Saves(), 1);
  EXPECT_TRUE(helper->vrWarning->activeSelf()) << "the leave-headset countdown of the mixed setting";
  EXPECT_EQ(arLoads, 0);
  RunOn(10);
  EXPECT_EQ(arLoads, 1);
  EXPECT_EQ(Saves(), 1);
}

// Back during the video (the authored clip: nothing handed over) or during
// the intro: no save, the video stops or never starts, one return.
void UpdateVideoTest::BackCase(double introSeconds) {
  Choose(Setting::HandHeld);
  Build(introSeconds);
  audio->Play("Music");
  RunOn(1.5);
  ASSERT_TRUE(back->isShowing());
  EXPECT_EQ(player->clip()->name, "Authored");
  EXPECT_EQ(player->isPlaying(), introSeconds == 0);
  backClick->Clicked();
  EXPECT_TRUE(manager->backBtnTriggered);
  EXPECT_FALSE(player->isPlaying());
  bool everPlayed = false;
  double end = engine.time().time + 10;
  while (engine.time().time < end) {
    engine.Step();
    if (arLoads == 0) everPlayed |= player->isPlaying();
  }
  EXPECT_FALSE(everPlayed) << "the video does not start after back";
  EXPECT_EQ(arLoads, 1);
  EXPECT_EQ(Saves(), 0);
}

TEST_F(UpdateVideoTest, BackDuringTheVideoSavesNothingAndReturnsOnce) { BackCase(0); }
TEST_F(UpdateVideoTest, BackDuringTheIntroNeverStartsTheVideoAndReturnsOnce) { BackCase(3); }

// A handed-over clip that can never be prepared: the player says why, the
// scene still fades in with its back button (never a black screen for
// ever), and back leads out once, with no save.
TEST_F(UpdateVideoTest, AClipThatNeverPreparesStillOffersBackWhichReturnsOnceUnsaved) {
  Choose(Setting::HandHeld);
  auto broken = std::make_shared<VideoClipAsset>();
  broken->name = "Damaged";  // no length known and no file to read it from
  InteractiveVR::labVideo = broken;
  Build(0);
  ASSERT_TRUE(RunUntilTrue([&] { return back->isShowing(); }, 3));
  EXPECT_TRUE(player->failed());
  EXPECT_EQ(log.Count("Video player on 'Screen' cannot prepare \"Damaged\": no video file"), 1);
  nlohmann::json videos = DumpState(engine)["videos"];  // what the runner's dump shows
  ASSERT_EQ(videos.size(), 1u) << videos;
  EXPECT_EQ(videos[0]["player"], "Screen");
  EXPECT_EQ(videos[0]["clip"], "Damaged");
  EXPECT_EQ(videos[0]["state"], "failed");
  EXPECT_EQ(videos[0]["error"], "no video file");
  RunOn(3);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(arLoads, 0) << "the scene waits for the user";
  backClick->Clicked();
  RunOn(10);
  EXPECT_EQ(arLoads, 1);
  EXPECT_EQ(Saves(), 0);
}

}  // namespace
}  // namespace bookar::testing
