// The narrated VR scene (timeline, restart, back) and the VR video gallery
// (one video at a time, the background sound, back).
#include <memory>
#include <string>

#include "platform/services/audio.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "platform/tween.h"
#include "vr/vr_fixture.h"
#include "vr/vr_manager.h"

namespace bookar::testing {
namespace {

// Builds a narrated scene and a video gallery on top of the common VR scene and drives them in
// game time, one engine step after another. A test chooses the setting, calls Build, steps until a
// state is reached, then acts through the back button or a video's reticle. The registered "AR"
// scene stands for the book and counts its loads, which shows whether and how often a scene was
// left. Pointers into the built scene hold only until the next load.
class VrManagerTest : public VrTest {
 protected:
  void SetUp() override {
    VrTest::SetUp();
    audio = std::make_shared<HeadlessAudioManager>();
    engine.services().Set<IAudioManager>(audio);
    engine.scenes().Register("AR", [this](Scene& s, std::string&) {
      ++arLoads;
      arObject = &s.CreateObject("ARRoot");
      return true;
    });
  }
  void RunOn(double seconds) {
    // Whole frames are stepped, so the run can end up to one frame after the requested time.
    double end = engine.time().time + seconds;
    while (engine.time().time < end) engine.Step();
  }
  template <typename F>
  bool RunUntilTrue(F done, double seconds) {
    // The condition is tested before the first step, so one that already holds costs no frame. It
    // is evaluated again for the result, which tells success from running out of time.
    double end = engine.time().time + seconds;
    while (!done() && engine.time().time < end) engine.Step();
    return done();
  }
  std::shared_ptr<HeadlessAudioManager> audio;
  int arLoads = 0;
  SceneObject* arObject = nullptr;
};

// ---- the narrated scene --------------------------------------------------------------

class NarratedSceneTest : public VrManagerTest {
 protected:
  void Build(float timeBeforeVO, float timeAfterVO) {
    auto timeline = std::make_shared<TimelineAsset>();
    timeline->name = "VoiceOver";
    timeline->duration = 2;
    Options o;
    // The builder runs again when the scene reloads itself, so it captures by value what must
    // outlive Build. Each run raises `builds` and points `director` and `manager` at the new
    // objects; builds == 2 therefore means one reload.
    o.extra = [this, timeline, timeBeforeVO, timeAfterVO](Scene& s) {
      ++builds;
      auto& m = s.CreateObject("Manager");
      director = &m.AddComponent<PlayableDirector>();
      director->SetPlayableAsset(timeline);
      manager = &m.AddComponent<VRManager>();
      manager->arScene = "AR";
      manager->timeBeforeVO = timeBeforeVO;
      manager->timeAfterVO = timeAfterVO;
    };
    BuildVrScene(o);
  }
  int builds = 0;
  PlayableDirector* director = nullptr;
  VRManager* manager = nullptr;
};

TEST_F(NarratedSceneTest, ANegativePauseAfterTheVoiceOverNeverRestarts) {
  Choose(Setting::HandHeld);
  Build(0, -1);
  ASSERT_TRUE(RunUntilTrue([&] { return back->isShowing(); }, 2));
  EXPECT_EQ(director->state(), PlayState::Playing) << "no pause before: the timeline starts with the back button";
  ASSERT_TRUE(RunUntilTrue([&] { return director->state() != PlayState::Playing; }, 3));
  // The 2 s timeline has ended by now; five more seconds leave ample time for a restart to show.
  RunOn(5);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(arLoads, 0);
  manager->Back();
  // Hand-held there is no leave countdown, so one second is enough for the fade-out and the load.
  RunOn(1);
  EXPECT_EQ(arLoads, 1);
}

TEST_F(NarratedSceneTest, AZeroPauseFadesOutRightAfterTheVoiceOverAndReloads) {
  Choose(Setting::HandHeld);
  Build(0, 0);
  ASSERT_TRUE(RunUntilTrue([&] { return director->state() == PlayState::Playing; }, 2));
  ASSERT_TRUE(RunUntilTrue([&] { return director->state() != PlayState::Playing; }, 3));
  engine.RunFrames(3);
  // The panel's opacity rises from 0 as the screen fades out, so a value above 0 after three
  // frames shows that no pause came between.
  EXPECT_GT(fadeImage->color.a, 0) << "the fade-out starts in the first frames after the timeline";
  ASSERT_TRUE(RunUntilTrue([&] { return builds == 2; }, 1));
  EXPECT_EQ(arLoads, 0);
}

TEST_F(NarratedSceneTest, BackDuringTheWaitBeforeTheVoiceOverEndsTheOpening) {
  Choose(Setting::Mixed);
  // The 3 s pause leaves time to click back after the button shows and before the timeline starts.
  // The zero pause at the end would reload at once if the opening went on.
  Build(3, 0);
  ASSERT_TRUE(RunUntilTrue([&] { return back->isShowing(); }, 2));
  backClick->Clicked();
  bool everPlayed = false;
  // Twelve seconds cover the fixture's 7 s warning and the fades around it.
  double end = engine.time().time + 12;
  while (engine.time().time < end) {
    engine.Step();
    // The director is destroyed with its scene, so it is read only while the AR scene has not been
    // loaded.
    if (arLoads == 0) everPlayed |= director->state() == PlayState::Playing;
  }
  EXPECT_FALSE(everPlayed) << "no voice-over during the leave countdown";
  EXPECT_EQ(builds, 1) << "no reload";
  EXPECT_EQ(arLoads, 1);
}

// ---- the gallery -----------------------------------------------------------------------

class GalleryTest : public VrManagerTest {
 protected:
  void Build() {
    auto music = std::make_shared<AudioEventAsset>();
    music->name = "Music";
    music->duration = 1;
    Options o;
    o.extra = [this, music](Scene& s) {
      auto& g = s.CreateObject("Gallery");
      sound = &g.AddComponent<AudioSource>();
      sound->clip = music;
      auto& a = s.CreateObject("VideoA", &g);
      auto& b = s.CreateObject("VideoB", &g);
      b.SetActive(false);  // inactive videos belong to the gallery too
      for (auto* obj : {&a, &b}) {
        obj->AddComponent<ReticleInteraction>();
        VideoPlayer& p = obj->AddComponent<VideoPlayer>();
        p.SetClip(Clip(obj->name(), 3));
        VRVideo& v = obj->AddComponent<VRVideo>();
        v.video = &p;
        (obj == &a ? videoA : videoB) = &v;
      }
      control = &g.AddComponent<VRVideoControl>();
      control->arScene = "AR";
      control->loopDelay = 0.5;
      control->audioSource = sound;
    };
    BuildVrScene(o);
    // VideoB was inactive during the build and is switched on here so that a test can select it.
    // The head tracking is added after the build because mainCamera() depends on the chosen
    // setting.
    videoB->gameObject().SetActive(true);
    // On the camera the scene's stereo helper made the main one.
    gyro = &helper->mainCamera()->AddComponent<GyroController>();
  }
  VideoPlayer& Player(VRVideo* v) { return *v->video.get(); }
  GyroController* gyro = nullptr;
  AudioSource* sound = nullptr;
  VRVideo *videoA = nullptr, *videoB = nullptr;
  VRVideoControl* control = nullptr;
};

TEST_F(GalleryTest, SelectingAnotherVideoStopsTheFirstAndTheEndResetsTheReticle) {
  Choose(Setting::HandHeld);
  Build();
  ASSERT_EQ(control->videoArray.size(), 2u);
  ASSERT_TRUE(RunUntilTrue([&] { return back->isShowing(); }, 2));
  EXPECT_TRUE(videoB->master == control);
  ASSERT_TRUE(RunUntilTrue([&] { return sound->isPlaying(); }, 1)) << "the background sound after its delay";
  videoA->reticleInteraction->Clicked();
  // The line gives the state before the click takes effect, so the first selection logs False.
  // Name and text are joined without a space.
  EXPECT_TRUE(log.Contains("VideoAis playing: False"));
  ASSERT_TRUE(RunUntilTrue([&] { return Player(videoA).isPlaying(); }, 1));
  // Cleared so that the lines checked next can come only from the second click.
  log.Clear();
  videoB->reticleInteraction->Clicked();
  EXPECT_TRUE(log.Contains("VideoAis playing: True"));
  EXPECT_TRUE(log.Contains("VideoBis playing: False"));
  EXPECT_FALSE(videoA->videoPlaying());
  EXPECT_FALSE(Player(videoA).isPlaying());
  EXPECT_TRUE(videoB->videoPlaying());
  ASSERT_TRUE(RunUntilTrue([&] { return Player(videoB).isPlaying(); }, 1));
  // Switched off by hand, so that finding it on after the 3 s clip proves the end of the video did
  // it.
  reticle->ToggleOnOff(false);
  ASSERT_TRUE(RunUntilTrue([&] { return !videoB->videoPlaying(); }, 4));
  EXPECT_TRUE(reticle->isOn) << "switched on again at the end";
  // The selection stopped the background loop: the sound is not started again.
  RunOn(3);
  // A loop still running would have played again within these 3 s: its delay is 0.5 s and the clip
  // lasts 1 s.
  EXPECT_FALSE(sound->isPlaying());
}

TEST_F(GalleryTest, BackCompletesTheFadeFreezesHeadTrackingAndTheArSceneTweensRun) {
  Choose(Setting::Mixed);
  Build();
  ASSERT_TRUE(RunUntilTrue([&] { return back->isShowing(); }, 2));
  videoA->reticleInteraction->Clicked();
  ASSERT_TRUE(RunUntilTrue([&] { return Player(videoA).isPlaying(); }, 1));
  auto& spinning = engine.scenes().active().CreateObject("Spinning");
  // A 10 s tween is still far from its end when back is clicked six frames later, so a scale equal
  // to `heldAt` afterwards means it was paused, not finished.
  engine.tweens().Scale(spinning, {4, 4, 4}, 10);
  engine.RunFrames(6);
  Vector3 heldAt = spinning.transform().localScale();
  backClick->Clicked();
  ASSERT_TRUE(control->leaving());
  log.Clear();
  // This log line comes when the video is stopped after the fade-out, so waiting for it brings the
  // test to the moment the fade is complete. The log was cleared after the click to keep older
  // lines out.
  ASSERT_TRUE(RunUntilTrue([&] { return log.Contains("VideoAis playing: True"); }, 2))
      << "the fade-out completes although every running tween was paused";
  EXPECT_EQ(fadeImage->color.a, 1);
  EXPECT_FALSE(gyro->enabled()) << "head tracking frozen";
  EXPECT_EQ(spinning.transform().localScale(), heldAt) << "the tween that ran at back is held";
  EXPECT_FALSE(videoA->videoPlaying());
  EXPECT_FALSE(Player(videoA).isPlaying());
  EXPECT_FALSE(sound->isPlaying());
  EXPECT_FALSE(back->gameObject().activeSelf());
  EXPECT_TRUE(helper->vrWarning->activeSelf()) << "the leave-headset countdown";
  ASSERT_TRUE(RunUntilTrue([&] { return arLoads == 1; }, 9));
  engine.Step();
  auto& grow = *arObject;
  int done = 0;
  // Pausing at back must hold only the tweens that existed then. A tween made in the AR scene has
  // to move and to call its completion once.
  engine.tweens().Scale(grow, {2, 2, 2}, 0.5).SetOnComplete([&] { ++done; });
  RunOn(1);
  EXPECT_EQ(grow.transform().localScale(), Vector3(2)) << "the AR scene's tweens run";
  EXPECT_EQ(done, 1);
  EXPECT_EQ(arLoads, 1);
}

}  // namespace
}  // namespace bookar::testing
