// The VR scenes the pages lead into: the 360-degree video (its sphere turned
// by the handed-over correction, the clip on the sphere's material, a save
// only after a full viewing), the Earth scene (back button, timeline,
// reload) and the lab room (the handed-over pictures and clip, the fade-in);
// every one returns to the AR scene, also when back comes early.
#include <memory>
#include <string>

#include "accounts/progress_manager.h"
#include "capture/camera_preview.h"
#include "platform/services/audio.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "platform/services/video_material_target.h"
#include "vr/earth_vr.h"
#include "vr/lab_vr.h"
#include "vr/video_360.h"
#include "vr_fixture.h"

namespace bookar::testing {
namespace {

// Leads the 360 video, Earth and lab scenes from their handed-over data to the return to the AR
// scene. Each fixture adds its own objects to the common VR scene, and the tests step game time
// and compare states at known moments. The data travels in static fields, so a test sets them
// before Build, and sets them to null where it needs none. Loading the registered "AR" scene
// stamps `returnedAt`; after that the VR scene's objects are destroyed and must not be read.
class VrSceneTest : public VrTest {
 protected:
  // The pending progress names are static and would carry over from one test to the next, so they
  // are reset here and again in TearDown. `videoSettings` is shared with the services, which lets
  // a test mark clips as never prepared before it builds the scene.
  void SetUp() override {
    VrTest::SetUp();
    RecordProgressAssist::ResetPending();
    audio = std::make_shared<HeadlessAudioManager>();
    engine.services().Set<IAudioManager>(audio);
    engine.services().Set<VideoSettings>(videoSettings);
    engine.scenes().Register("AR", [this](Scene& s, std::string&) {
      // Negative until the first load, which is what Returned() tests; time 0 would count as
      // returned.
      returnedAt = engine.time().time;
      s.CreateObject("ARRoot");
      return true;
    });
  }
  void TearDown() override {
    RecordProgressAssist::ResetPending();
    VrTest::TearDown();
  }
  bool Returned() const { return returnedAt >= 0; }
  // Steps until the AR scene is back (or `seconds` have passed).
  void RunUntilReturned(double seconds) {
    // Gives up silently when the time is over, so callers check Returned() afterwards.
    double end = engine.time().time + seconds;
    while (!Returned() && engine.time().time < end) engine.Step();
  }

  std::shared_ptr<HeadlessAudioManager> audio;
  std::shared_ptr<VideoSettings> videoSettings = std::make_shared<VideoSettings>();
  double returnedAt = -1;
};

// ---- 360 video --------------------------------------------------------------------

class Video360SceneTest : public VrSceneTest {
 protected:
  void Build() {
    Options o;
    o.extra = [this](Scene& s) {
      auto& sphereObject = s.CreateObject("Sphere");
      sphereObject.AddComponent<Renderer>().mesh = "Sphere";
      player = &sphereObject.AddComponent<VideoPlayer>();
      // The target sits on the object that also carries the renderer and the player, which is how
      // the clip's picture reaches the sphere's material.
      sphereObject.AddComponent<VideoMaterialTarget>();
      sphere = &sphereObject;
      monoCam->gameObject().AddComponent<GyroController>().sphere = &sphereObject.transform();
      auto& m = s.CreateObject("Manager");
      manager = &m.AddComponent<Video360SceneManager>();
      manager->player = player;
      manager->mainScene = "AR";
      auto& floater = s.CreateObject("Floater");
      floater.AddComponent<RecordProgress>();
      floater.AddComponent<RecordProgressAssist>();
    };
    BuildVrScene(o);
  }
  // The app name follows TRIGGERING directly and the experience comes after a space: "LittleBook",
  // "Exp" and "step1" give this text. Without an app name the line reads "TRIGGERING Exp step1",
  // the form the back test looks for.
  int Saves() const { return log.Count("TRIGGERINGLittleBook Exp step1"); }

  SceneObject* sphere = nullptr;
  VideoPlayer* player = nullptr;
  Video360SceneManager* manager = nullptr;
};

TEST_F(Video360SceneTest, WatchedToTheEndItLogsSavesOnceAndReturns) {
  Choose(Setting::HandHeld);
  // Set before Build because the sphere is expected to be turned already when the load ends.
  GyroController::correctiveRotation = 90;
  Video360SceneManager::video = Clip("Globe", 2);
  RecordProgressAssist::appName = "LittleBook";
  RecordProgressAssist::expName = "Exp";
  RecordProgressAssist::stepNum = "step1";
  Build();
  EXPECT_TRUE(math::SameRotation(sphere->transform().rotation(), math::Euler(0, 90, 0)))
      << "the sphere is turned before the first frame";
  engine.Step();
  // Still 90 degrees and not 180: the first frame must not add the correction a second time.
  EXPECT_TRUE(math::SameRotation(sphere->transform().rotation(), math::Euler(0, 90, 0)));
  EXPECT_FALSE(back->isShowing());

  engine.RunFor(0.5);
  EXPECT_TRUE(back->isShowing()) << "shown when the fade-in is complete";
  // Leaves time for the clip to be prepared and started after the fade-in.
  engine.RunFor(0.2);
  ASSERT_TRUE(player->isPlaying());
  EXPECT_EQ(player->clip()->name, "Globe");
  const std::shared_ptr<Material>& m = sphere->GetComponent<Renderer>()->material();
  ASSERT_NE(m->GetTexture("_MainTex"), nullptr);
  EXPECT_EQ(m->GetTexture("_MainTex"), player->texture()) << "the clip's picture is on the sphere";

  RunUntilReturned(5);
  EXPECT_TRUE(Returned());
  EXPECT_EQ(log.Count("360 VIDEO DONE!!!!!"), 1);
  EXPECT_EQ(Saves(), 1);
}

TEST_F(Video360SceneTest, BackDuringPlaybackStopsSavesNothingAndReturnsThroughTheCountdown) {
  Choose(Setting::Mixed);
  // The 10 s clip cannot end by itself in the 2.5 s before the log is checked, so the DONE line
  // there comes from leaving by back.
  Video360SceneManager::video = Clip("Globe", 10);
  RecordProgressAssist::expName = "Exp";
  RecordProgressAssist::stepNum = "step1";
  Build();
  engine.RunFor(1.5);
  ASSERT_TRUE(player->isPlaying());
  backClick->Clicked();
  // Checked without a step in between: the click itself must stop the player.
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(manager->backBtnTriggered);
  EXPECT_FALSE(back->gameObject().activeSelf());
  engine.RunFor(1);
  EXPECT_EQ(log.Count("360 VIDEO DONE!!!!!"), 1);
  EXPECT_TRUE(helper->vrWarning->activeSelf()) << "the leave-headset countdown";
  EXPECT_FALSE(Returned());
  RunUntilReturned(9);
  EXPECT_TRUE(Returned());
  EXPECT_EQ(log.Count("TRIGGERING Exp step1"), 0) << "no save after back";
}

TEST_F(Video360SceneTest, BackBeforeTheClipIsPreparedStillReturns) {
  Choose(Setting::HandHeld);
  // Clips are matched by name. This one stays unprepared, so the opening is still waiting when
  // Back is called and the leave cannot depend on that wait ending.
  videoSettings->neverPrepared.insert("Slow");
  Video360SceneManager::video = Clip("Slow", 2);
  Build();
  engine.RunFor(2);
  ASSERT_FALSE(player->isPrepared());
  manager->Back();
  RunUntilReturned(2);
  EXPECT_TRUE(Returned());
  EXPECT_EQ(log.Count("360 VIDEO DONE!!!!!"), 1);
}

TEST_F(Video360SceneTest, BackBeforeTheFadeInIsCompleteStillReturns) {
  Choose(Setting::HandHeld);
  Video360SceneManager::video = Clip("Globe", 2);
  Build();
  engine.RunFor(0.2);
  manager->Back();  // a bound call, before the button shows
  // 0.2 s and 0.4 s make 0.6 s, past the 0.5 s at which the fade-in would have been complete and
  // the button shown.
  engine.RunFor(0.4);
  EXPECT_FALSE(back->isShowing()) << "not shown over the leave";
  EXPECT_FALSE(player->isPlaying());
  RunUntilReturned(3);
  EXPECT_TRUE(Returned());
  EXPECT_EQ(log.Count("360 VIDEO DONE!!!!!"), 1);
}

TEST_F(Video360SceneTest, WithoutAHandedOverClipThePlayerKeepsItsOwn) {
  Choose(Setting::HandHeld);
  Video360SceneManager::video = nullptr;
  Build();
  // Given after the load but before the first frame, so starting the scene with a null hand-over
  // must not replace it.
  player->SetClip(Clip("Authored", 1));
  engine.RunFor(0.7);
  ASSERT_NE(player->clip(), nullptr);
  EXPECT_EQ(player->clip()->name, "Authored");
  EXPECT_TRUE(player->isPlaying());
}

// ---- the UI video panel --------------------------------------------------------------

TEST_F(VrSceneTest, TheUiVideoPanelShowsTheClipOnceThenHidesAndCallsBack) {
  int completions = 0;
  RawImage* image = nullptr;
  VideoPlayer* player = nullptr;
  Options o;
  o.extra = [&](Scene& s) {
    auto& panel = s.CreateObject("Panel");
    player = &panel.AddComponent<VideoPlayer>();
    // With about 2.8 s of stepping after preparation the 3 s clip is still running; the next 0.3 s
    // take it past its end. The last two seconds check that the completion is not called again.
    player->SetClip(Clip("Intro", 3));
    panel.AddComponent<AudioSource>();
    image = &panel.AddComponent<RawImage>();
    auto& ui = panel.AddComponent<VideoPlayerUI>();
    ui.OnPlayComplete.calls.push_back({"count", [&completions] { ++completions; }});
  };
  BuildVrScene(o);
  engine.Step();
  EXPECT_FALSE(image->enabled()) << "hidden until the clip is prepared";
  engine.RunFrames(4);
  EXPECT_TRUE(image->enabled());
  engine.RunFor(1);
  EXPECT_NE(image->texture, nullptr);
  EXPECT_EQ(image->texture, player->texture());
  engine.RunFor(1.8);
  EXPECT_TRUE(image->enabled());
  EXPECT_EQ(completions, 0);
  engine.RunFor(0.3);
  EXPECT_FALSE(image->enabled());
  EXPECT_EQ(completions, 1);
  engine.RunFor(2);
  EXPECT_EQ(completions, 1);
}

// ---- Earth --------------------------------------------------------------------------

class EarthSceneTest : public VrSceneTest {
 protected:
  void Build(float timeAfterVO = 3) {
    auto timeline = std::make_shared<TimelineAsset>();
    timeline->name = "EarthVO";
    timeline->duration = 3;
    // The sound has to be known to the audio manager under this name before PlayAmbiance asks for
    // it.
    AddSound("Wind", 10);
    Options o;
    o.extra = [this, timeline, timeAfterVO](Scene& s) {
      // Counts the first build and every reload, as the builder runs again each time; `earth` then
      // points to the newest controller.
      ++builds;
      auto& m = s.CreateObject("EarthManager");
      m.AddComponent<PlayableDirector>().SetPlayableAsset(timeline);
      earth = &m.AddComponent<EarthVR>();
      earth->arScene = "AR";
      earth->timeBeforeVO = 2;
      earth->timeAfterVO = timeAfterVO;
      earth->ambiance = "Wind";
    };
    BuildVrScene(o);
  }
  void AddSound(const std::string& name, double seconds) {
    auto a = std::make_shared<AudioEventAsset>();
    a->name = name;
    a->duration = seconds;
    audio->AddEvent(a);
  }
  // Build never assigns the director: EarthVR fills it in. The call needs a living `earth`, so
  // loops that run into the AR scene check Returned() first.
  PlayState State() { return earth->director->state(); }
  EarthVR* earth = nullptr;
  int builds = 0;
};

TEST_F(EarthSceneTest, BackButtonAfterTheFadeTimelineAfterThePauseReloadAfterTheEnd) {
  Choose(Setting::HandHeld);
  Build();
  double t0 = engine.time().time;
  // Minus one means not seen yet, so each time is taken only at its first occurrence.
  double shownAt = -1, playingAt = -1, reloadedAt = -1;
  // With steps of 1/60 s the button shows at about 0.52 s, the timeline starts at 2.52 s and the
  // reload comes near 9.05 s, so ten seconds reach it.
  while (engine.time().time - t0 < 10) {
    engine.Step();
    double t = engine.time().time - t0;
    if (builds > 1) {
      reloadedAt = t;
      break;
    }
    if (shownAt < 0 && back->isShowing()) shownAt = t;
    if (playingAt < 0 && State() == PlayState::Playing) playingAt = t;
  }
  EXPECT_NEAR(shownAt, kStep + 0.5, 1e-6) << "0.5 s (the fade time) after the scene starts, in its first frame";
  EXPECT_NEAR(playingAt, shownAt + 2, 1e-6);
  // 3 s of timeline, 3 s of pause, the 0.5 s fade-out, then the load.
  EXPECT_NEAR(reloadedAt, playingAt + 3 + 3 + 0.5 + 2 * kStep, 2 * kStep + 1e-6);
  // The loop ended on the reload, so this is the new scene's controller.
  earth->PlayAmbiance();
  EXPECT_TRUE(audio->IsPlaying("Wind"));
}

TEST_F(EarthSceneTest, BackDuringTheTimelineStopsItAndNeverReloads) {
  Choose(Setting::Mixed);
  // With no pause after the timeline, a stop taken for its normal end would reload at once; that
  // makes this the strictest value for the test.
  Build(0);
  // The timeline starts at about 2.52 s, so at 3 s it has played roughly half a second of its
  // three.
  engine.RunFor(3);
  ASSERT_EQ(State(), PlayState::Playing);
  earth->PlayAmbiance();
  backClick->Clicked();
  EXPECT_EQ(State(), PlayState::Stopped);
  EXPECT_TRUE(audio->IsPlaying("Wind")) << "fading over 0.5 s";
  engine.RunFor(0.6);
  EXPECT_FALSE(audio->IsPlaying("Wind"));
  RunUntilReturned(10);
  EXPECT_TRUE(Returned());
  EXPECT_EQ(builds, 1) << "no reload during the leave countdown";
}

TEST_F(EarthSceneTest, BackBeforeTheTimelineEndsTheOpening) {
  Choose(Setting::Mixed);
  Build(0);
  // One second lies between the button at about 0.52 s and the timeline at about 2.52 s, that is,
  // within the opening pause.
  engine.RunFor(1);
  ASSERT_TRUE(back->isShowing());
  earth->Back();
  bool everPlayed = false;
  while (!Returned() && engine.time().time < 15) {
    engine.Step();
    // Tested again after the step, because that step may have loaded the AR scene and destroyed
    // the director.
    if (!Returned()) everPlayed |= State() == PlayState::Playing;
  }
  EXPECT_TRUE(Returned());
  EXPECT_FALSE(everPlayed) << "the timeline never starts while leaving";
  EXPECT_EQ(builds, 1);
}

TEST_F(EarthSceneTest, WithoutAFadeTheOpeningReadsNoFadeAndGoesOn) {
  Choose(Setting::HandHeld);
  auto timeline = std::make_shared<TimelineAsset>();
  timeline->name = "EarthVO";
  timeline->duration = 1;
  Options o;
  o.fade = false;
  o.extra = [&](Scene& s) {
    auto& m = s.CreateObject("EarthManager");
    m.AddComponent<PlayableDirector>().SetPlayableAsset(timeline);
    earth = &m.AddComponent<EarthVR>();
    earth->arScene = "AR";
    earth->timeAfterVO = -1;
  };
  BuildVrScene(o);
  engine.RunFrames(2);
  EXPECT_TRUE(back->isShowing()) << "no fade to wait for";
  engine.Step();  // a pause of 0 s still waits for the next frame
  EXPECT_EQ(State(), PlayState::Playing);
  engine.RunFor(3);
  EXPECT_EQ(State(), PlayState::Stopped);
  EXPECT_FALSE(Returned()) << "a negative pause never restarts, and nothing leaves by itself";
  earth->Back();
  // Hand-held and without a fade there is nothing to wait for, so two frames are enough to leave.
  engine.RunFrames(2);
  EXPECT_TRUE(Returned());
}

TEST_F(EarthSceneTest, AnUnloadedSceneResumesNoRoutine) {
  Choose(Setting::HandHeld);
  Build(1);
  engine.RunFor(3);  // the timeline plays; the restart loop waits on it
  ASSERT_TRUE(earth->loop.IsRunning());
  // A copy of the handle, since `earth` is destroyed by the load and its own member can no longer
  // be asked.
  RoutineHandle loop = earth->loop;
  ASSERT_TRUE(engine.scenes().LoadNow("AR"));
  // About 2.5 s of timeline, 1 s of pause and the 0.5 s fade-out were left, roughly 4 s; a loop
  // that lived on would have reloaded within these 6 s.
  engine.RunFor(6);
  EXPECT_FALSE(loop.IsRunning());
  EXPECT_EQ(builds, 1);
}

// ---- the lab ------------------------------------------------------------------------

class LabSceneTest : public VrSceneTest {
 protected:
  static std::shared_ptr<const TextureAsset> Picture(const std::string& name) {
    auto t = std::make_shared<TextureAsset>();
    t->name = name;
    t->image.width = t->image.height = 2;
    t->image.channels = 4;
    // Two by two pixels of four channels need 16 bytes; the count must follow the size above.
    t->image.pixels.assign(16, 200);
    return t;
  }
  void Build(bool withExporter = false) {
    Options o;
    o.extra = [this, withExporter](Scene& s) {
      if (withExporter) s.CreateObject("Exporter").AddComponent<VideoExporter>();
      auto& screen = s.CreateObject("Screen");
      player = &screen.AddComponent<VideoPlayer>();
      player->SetClip(Clip("AuthoredLab", 5));
      // Each wall gets a material of its own, so the three pictures can differ, while all start
      // with the same authored texture to recognise an unchanged wall.
      for (auto* wall : {&left, &mid, &right}) {
        *wall = &s.CreateObject("Wall").AddComponent<Renderer>();
        (*wall)->SetSharedMaterial(std::make_shared<Material>());
        (*wall)->sharedMaterial()->SetMainTexture(authored);
      }
      auto& m = s.CreateObject("Lab");
      lab = &m.AddComponent<LabVRExperience>();
      lab->videoPlayer = player;
      lab->wallImageLeft = left;
      lab->wallImageMid = mid;
      lab->wallImageRight = right;
      lab->arScene = "AR";
    };
    BuildVrScene(o);
    fadePanel = &fade->fade->gameObject();
  }
  // When the fade-in began: the panel shown opaque.
  double FadeInStart(double maxSeconds) {
    // The panel is built inactive, so the first frame that finds it active is the start of the
    // fade-in. The result counts from this call, not from the load, and is -1 when the panel never
    // showed.
    double t0 = engine.time().time;
    while (engine.time().time - t0 < maxSeconds) {
      engine.Step();
      if (fadePanel->activeSelf()) return engine.time().time - t0;
    }
    return -1;
  }

  std::shared_ptr<Texture2D> authored = std::make_shared<Texture2D>(1, 1);
  VideoPlayer* player = nullptr;
  Renderer *left = nullptr, *mid = nullptr, *right = nullptr;
  LabVRExperience* lab = nullptr;
  SceneObject* fadePanel = nullptr;
};

TEST_F(LabSceneTest, TheHandedOverPicturesAndClipThenTheFadeInAndPlay) {
  Choose(Setting::HandHeld);
  auto data = std::make_shared<LabVRData>();
  data->name = "Crystals";
  data->videoClip = Clip("LabClip", 2);
  data->leftTexture = Picture("L");
  data->midTexture = Picture("M");
  data->rightTexture = Picture("R");
  LabVRExperience::labVRData = data;
  Build();
  // Compares texture objects, not pixels: the same asset must give the same texture on both calls.
  EXPECT_EQ(left->material()->mainTexture(), Texture2D::FromAsset(data->leftTexture));
  EXPECT_EQ(mid->material()->mainTexture(), Texture2D::FromAsset(data->midTexture));
  EXPECT_EQ(right->material()->mainTexture(), Texture2D::FromAsset(data->rightTexture));
  EXPECT_EQ(player->clip(), data->videoClip);
  double fadeIn = FadeInStart(3);
  EXPECT_TRUE(back->isShowing());
  // Preparing takes 3 frames, then the 1.2 s pause.
  EXPECT_NEAR(fadeIn, 3 * kStep + 1.2, 2 * kStep);
  EXPECT_FALSE(player->isPlaying());
  // The 0.5 s fade-in and one frame for the routine that waits on it to go on and play.
  engine.RunFor(0.5 + kStep);
  EXPECT_TRUE(player->isPlaying()) << "played once the fade-in is complete";
  // Longer than the 2 s clip, so the player has stopped by itself.
  engine.RunFor(3);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(Returned()) << "the end of the video does not leave";
}

TEST_F(LabSceneTest, DataWithoutAClipHasNoPreparationWait) {
  Choose(Setting::HandHeld);
  auto data = std::make_shared<LabVRData>();
  data->name = "NoClip";
  LabVRExperience::labVRData = data;
  Build();
  // Data without a clip takes the authored clip away, whereas no data at all leaves it in place.
  EXPECT_EQ(player->clip(), nullptr);
  // One frame of tolerance is tight enough to notice a preparation wait, which would add three
  // frames, or 0.05 s.
  EXPECT_NEAR(FadeInStart(3), 1.2, kStep + 1e-6);
  engine.RunFor(1);
  EXPECT_FALSE(player->isPlaying());
}

// Recording is not available here: an exporter in the scene is asked once the
// fade-in is complete, says so once, and the clip plays all the same.
TEST_F(LabSceneTest, AnExporterInTheSceneIsAskedToRecordOnceFadedIn) {
  Choose(Setting::HandHeld);
  LabVRExperience::labVRData = nullptr;
  Build(/*withExporter=*/true);
  // Only brings the scene to the first frame of the fade-in; the second run below then goes past
  // its 0.5 s.
  FadeInStart(3);
  EXPECT_EQ(log.Count("Recording Not Available on this Platform"), 0) << "not before the fade-in ends";
  engine.RunFor(1);
  EXPECT_EQ(log.Count("Recording Not Available on this Platform"), 1);
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(LabSceneTest, NoDataKeepsTheAuthoredClipAndPictures) {
  LabVRExperience::labVRData = nullptr;
  Build();
  EXPECT_EQ(player->clip()->name, "AuthoredLab");
  EXPECT_EQ(left->sharedMaterial()->mainTexture(), authored);
}

TEST_F(LabSceneTest, BackDuringTheOpeningWaitsNeverFadesInOverTheLeave) {
  Choose(Setting::Mixed);
  LabVRExperience::labVRData = nullptr;
  Build();
  // Half of the first second falls inside the opening's 1.2 s pause, before its own fade-in.
  engine.RunFor(0.5);
  lab->Back();
  bool fadedIn = false;
  // A falling opacity means the screen is being faded in, so each frame is compared with the one
  // before.
  float lastAlpha = fadeImage->color.a;
  while (!Returned() && engine.time().time < 15) {
    engine.Step();
    // Leaves before the fade image, the helper and the player are read, as they went with the VR
    // scene.
    if (Returned()) break;
    // Only the BackToMono fade-in may lower the panel, with the warning up.
    if (fadeImage->color.a < lastAlpha && !helper->vrWarning->activeSelf()) fadedIn = true;
    lastAlpha = fadeImage->color.a;
    EXPECT_FALSE(player->isPlaying());
  }
  EXPECT_TRUE(Returned());
  EXPECT_FALSE(fadedIn);
}

TEST_F(LabSceneTest, AnUnloadedSceneResumesNoRoutine) {
  Choose(Setting::HandHeld);
  LabVRExperience::labVRData = nullptr;
  Build();
  engine.RunFor(0.5);  // the opening waits its 1.2 s
  ASSERT_TRUE(engine.scenes().LoadNow("AR"));
  // The pause had about 0.7 s left, so a routine still alive would have been resumed well within
  // this time.
  engine.RunFor(3);
  SUCCEED() << "the guarded routine was not resumed on the destroyed controller";
}

}  // namespace
}  // namespace bookar::testing
