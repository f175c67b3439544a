// Hand-overs from an AR page into a VR scene: the sound, the flag, the
// growing transition effect, the fade, the warning countdown where the
// viewing setting asks for it, and the load; what the selection hands over;
// and the cases where the scene lacks a piece of the hand-over.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "handover_fixture.h"

namespace bookar::testing {
namespace {

// Build makes the scene, ShowPage1 switches the experiences on, a click starts the hand-over and
// Follow times it until the next scene loads.
class VrHandOverTest : public HandOverTest {
 protected:
  // Page 1 with a VR experience (switched on by the intro) and two items;
  // page 2 a plain page.
  void Build(Options o = {}) {
    // The scene registry keeps a copy of this lambda, so the options are captured by value; a
    // reference to the parameter would dangle once Build returns.
    LoadScene("AR", [&, o](Scene& s) {
      pages.clear();
      Page p1 = AddPage(s, "Page1", 0.5);
      AddPage(s, "Page2", 0.5);
      AddShared(s, o);
      vr = &p1.object->AddComponent<VRExperience>();
      vr->enableOnIntroComplete = true;
      // AddShared has to run first, since it fills warning and the count labels used here.
      vr->VRWarning = warning;
      vr->countdown1 = count1;
      vr->countdown2 = count2;
      model = &s.CreateObject("Model", p1.object);
      vr->models.emplace_back(&model->transform());
      withClip = &AddItem<InteractiveVR>(s, *p1.object, "ClipItem", {0.3f, 0, 0});
      withClip->vrScene = "Room";
      withClip->videoClip = Clip("Room clip");
      // This item has neither clip nor recorder, which the tests on cleared clips and unparked
      // progress rely on.
      noClip = &AddItem<InteractiveVR>(s, *p1.object, "PlainItem", {-0.3f, 0, 0}, /*recorder=*/false);
      noClip->vrScene = "Room";
      AddRig(s);
    });
  }

  // What a hand-over did, in seconds after the selection.
  struct Trace {
    // A time of -1 means the event was not seen.
    double at02 = -1, at20 = -1;        // when the effect reached 0.2 and 20
    double flagClearedAt = -1;          // end of the frame in which the flag fell
    double fadeOutStartedAt = -1;       // the panel's alpha first rising
    std::vector<std::pair<double, std::string>> labels;
    bool warningShown = false;
    bool particlesHiddenForWarning = false;
  };
  // Steps the engine until a scene has loaded or maxSeconds have passed. Times count from this
  // call, not from the click, and are read after each step. The caller's function picks the label
  // to watch. The scene needs its transition effect, whose scale is read in each frame.
  Trace Follow(const std::function<std::string()>& label, double maxSeconds = 20) {
    Trace t;
    double t0 = engine.time().time;
    std::string lastLabel;
    float alpha = fadeImage ? fadeImage->color.a : 0;
    while (loaded.empty() && engine.time().time - t0 < maxSeconds) {
      engine.Step();
      double now = engine.time().time - t0;
      // Once the new scene is in, the objects read below belong to the replaced one, so the frame
      // of the load is not examined.
      if (loaded.empty()) {
        Vector3 sc = EffectScale();
        if (t.at02 < 0 && std::abs(sc.x - 0.2f) < 1e-4f) t.at02 = now;
        if (t.at20 < 0 && std::abs(sc.x - 20) < 1e-3f) t.at20 = now;
        if (t.flagClearedAt < 0 && !StereoVRHelper::transitioning) t.flagClearedAt = now;
        // After it has fallen, the flag must stay down until the load.
        if (t.flagClearedAt >= 0) { EXPECT_FALSE(StereoVRHelper::transitioning); }
        // A rise counts once the effect has reached 20. It becomes visible one frame after the
        // fade starts, so a step is taken off: a rise seen at 4.4 s plus a frame is stored as 4.4.
        if (fadeImage && t.fadeOutStartedAt < 0 && alpha < 1 && fadeImage->color.a > alpha && t.at20 >= 0 &&
            (warning->activeSelf() ? !t.labels.empty() : true))
          t.fadeOutStartedAt = now - kStep;
        if (fadeImage) alpha = fadeImage->color.a;
        t.warningShown |= warning->activeSelf();
        // Overwritten in each frame of the warning, so the result is the state in its last frame.
        if (warning->activeSelf()) t.particlesHiddenForWarning = !transitionObject->activeSelf();
        std::string l = label();
        if (!l.empty() && l != lastLabel) t.labels.emplace_back(now, l);
        if (!l.empty()) lastLabel = l;
        if (!l.empty()) {  // equal numbers in a row show as two entries
          count1->text.clear();
          count2->text.clear();
          count3d->text.clear();
          lastLabel.clear();
        }
      }
    }
    // The scene loader stored engine time; this makes it relative to the start of Follow, like the
    // other times.
    loadedAt -= t0;
    return t;
  }

  VRExperience* vr = nullptr;
  InteractiveVR* withClip = nullptr;
  InteractiveVR* noClip = nullptr;
  SceneObject* model = nullptr;
};

TEST_F(VrHandOverTest, HandHeldSoundFlagEffectFadeThenTheLoadAndFoundPagesAreIgnored) {
  Choose(Setting::HandHeld);
  Build();
  ShowPage1();
  ASSERT_TRUE(withClip->gameObject().activeSelf()) << "the intro switched the items on";
  // The checks from here to the scene name run without a step, so all of this must happen within
  // the click itself.
  withClip->Clicked();
  EXPECT_EQ(audio->requests().back(), "Vortex");
  EXPECT_TRUE(StereoVRHelper::transitioning);
  EXPECT_FALSE(withClip->gameObject().activeSelf());
  EXPECT_FALSE(noClip->gameObject().activeSelf()) << "every experience of the page is off";
  EXPECT_FALSE(backImage->enabled()) << "the AR back button disappears";
  EXPECT_FALSE(anchor->gameObject().activeSelf());
  EXPECT_TRUE(transitionObject->activeSelf());
  EXPECT_EQ(EffectScale(), Vector3(0, 0, 0));
  // The item's target is copied to the experience, which carries out the load.
  EXPECT_EQ(vr->vrScene, "Room");

  // The camera moves on to page 2 mid-way: page 1 is lost, page 2's find is ignored.
  engine.RunFor(1);
  // Drops the calls made while page 1 was shown, so the counts below cover page 2's find alone.
  hooks.calls.clear();
  Show("Page2");
  EXPECT_EQ(hooks.Count("Page2:off"), 0);
  EXPECT_EQ(hooks.Count("Page2:on"), 0);
  EXPECT_EQ(pages[1].control->IntroPlayed(), false);
  EXPECT_FALSE(pages[1].director->state() == PlayState::Playing) << "no intro starts over the hand-over";

  Trace t = Follow([&] { return count1->text; });
  // Follow starts 1 s and one frame after the click. Adding that back gives times since the click:
  // an effect seen at 0.2 after about 0.383 s stands for 1.4 s.
  double shift = 1 + kStep;  // the page switch above
  EXPECT_NEAR(t.at02 + shift, 1.4, 1e-6);
  EXPECT_NEAR(t.at20 + shift, 4.4, 1e-6);
  EXPECT_NEAR(t.fadeOutStartedAt + shift, 4.4, 1e-6);
  // The fade starts at 4.4 s and takes 0.5 s.
  EXPECT_NEAR(t.flagClearedAt + shift, 4.9, 1e-6) << "the flag falls when the fade is complete";
  EXPECT_EQ(loaded, "Room");
  EXPECT_NEAR(loadedAt + shift, 4.9 + kStep, 1e-6) << "the load follows in the next frame";
  EXPECT_FALSE(t.warningShown);
  EXPECT_TRUE(t.labels.empty());
}

TEST_F(VrHandOverTest, MixedTheWarningCountsDownBetweenAFadeInAndAFadeOut) {
  Choose(Setting::Mixed);
  Build();
  ShowPage1();
  withClip->Clicked();
  Trace t = Follow([&] { return count1->text; });
  EXPECT_TRUE(t.warningShown);
  EXPECT_TRUE(t.particlesHiddenForWarning);
  ASSERT_EQ(t.labels.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t.labels[i].second, std::to_string(7 - i));
    // The first fade-out ends at 4.9 s and the fade-in at 5.4 s, so "7" appears at 5.4 s and "1"
    // at 11.4 s.
    EXPECT_NEAR(t.labels[i].first, 4.9 + 0.5 + i, 1e-6) << "one a second once the fade-in is complete";
  }
  // This adds up to 12.9 s: first fade-out, fade-in, seven counts and the second fade-out.
  EXPECT_NEAR(t.flagClearedAt, 4.9 + 0.5 + 7 + 0.5, 1e-6) << "flag raised until the fade-out is complete";
  EXPECT_NEAR(loadedAt, 12.9 + kStep, 1e-6);
}

TEST_F(VrHandOverTest, TheHeadsetSettingWarnsOnlyForTheLab) {
  Choose(Setting::Headset);
  Build();
  ShowPage1();
  withClip->Clicked();
  Trace t = Follow([&] { return count1->text; });
  EXPECT_FALSE(t.warningShown);
  EXPECT_NEAR(loadedAt, 4.9 + kStep, 1e-6);

  // The lab hand-over in the same setting.
  loaded.clear();
  // This data is handed over through a static member, so the test keeps its own pointer to compare
  // with.
  auto data = std::make_shared<LabVRData>();
  data->name = "Crystals";
  InteractiveVRLab* labItem = nullptr;
  LoadScene("AR2", [&](Scene& s) {
    pages.clear();
    Page p = AddPage(s, "Page1", 0.5);
    AddShared(s, {});
    auto& lab = p.object->AddComponent<VRExperienceLab>();
    lab.enableOnIntroComplete = true;
    lab.VRWarning = warning;
    lab.countDown = count3d;
    // Two seconds give the labels "2" and "1" and keep the expected load time apart from that of
    // the default countdown.
    lab.warningSeconds = 2;
    labItem = &AddItem<InteractiveVRLab>(s, *p.object, "LabItem", {0, 0, 0});
    labItem->vrScene = "Lab";
    labItem->labVRData = data;
    AddRig(s);
  });
  ShowPage1();
  // With the particles off beforehand, finding them active after the click proves that the click
  // did it.
  particles->gameObject().SetActive(false);  // the lab brings the particles back itself
  labItem->Clicked();
  EXPECT_TRUE(particles->gameObject().activeSelf());
  EXPECT_EQ(LabVRExperience::labVRData, data);
  t = Follow([&] { return count3d->text; });
  EXPECT_TRUE(t.warningShown);
  ASSERT_EQ(t.labels.size(), 2u);
  EXPECT_EQ(t.labels[0].second, "2");
  EXPECT_EQ(t.labels[1].second, "1");
  EXPECT_EQ(loaded, "Lab");
  // The load is due at 7.9 s plus one frame.
  EXPECT_NEAR(loadedAt, 4.9 + 0.5 + 2 + 0.5 + kStep, 1e-6);
}

TEST_F(VrHandOverTest, EverySelectionWritesTheHandedOverClipAndLabData) {
  Choose(Setting::HandHeld);
  Build();
  ShowPage1();
  withClip->Clicked();
  // The clip is in a static member, which outlives the scene; that is how the VR scene can receive
  // it and why a stale one could linger.
  EXPECT_EQ(InteractiveVR::labVideo, withClip->videoClip);
  // The AR scene again, and now the item without a clip: it hands over none,
  // so the VR scene plays its own and never the earlier page's clip.
  Build();
  ShowPage1();
  noClip->Clicked();
  EXPECT_EQ(InteractiveVR::labVideo, nullptr);

  // A value is planted first, so that the null below proves the click overwrote it rather than
  // left it alone.
  LabVRExperience::labVRData = std::make_shared<LabVRData>();
  InteractiveVRLab* labItem = nullptr;
  LoadScene("AR2", [&](Scene& s) {
    Page p = AddPage(s, "Page1", 0.5);
    AddShared(s, {});
    p.object->AddComponent<VRExperienceLab>().enableOnIntroComplete = true;
    labItem = &AddItem<InteractiveVRLab>(s, *p.object, "LabItem", {0, 0, 0});
    labItem->vrScene = "Lab";
  });
  ShowPage1();
  labItem->Clicked();
  EXPECT_EQ(LabVRExperience::labVRData, nullptr) << "an empty lab item stores an empty value";
}

TEST_F(VrHandOverTest, AnItemWithoutItsRecorderWarnsAndParksNothing) {
  Choose(Setting::HandHeld);
  Build();
  ShowPage1();
  // Parks a step as an earlier page would; the empty name checked below then shows that the click
  // cleared it.
  RecordProgressAssist::instance->SetupRecordProgress("App", "Earlier", "step");
  noClip->Clicked();
  EXPECT_TRUE(log.Contains("Page1/PlainItem has no RecordProgress: no progress step is parked for its VR scene."));
  EXPECT_EQ(RecordProgressAssist::expName, "") << "an earlier page's step is not saved for this content";
  EXPECT_TRUE(StereoVRHelper::transitioning) << "the hand-over goes on";
}

TEST_F(VrHandOverTest, AMissingPieceGoesStraightToTheLoadWithOneWarning) {
  // The mixed setting would normally add the countdown. Loading within one step shows that a
  // missing piece skips the warning too.
  Choose(Setting::Mixed);
  struct Case {
    Options options;
    const char* missing;
  };
  // The options stand in the order particles, transition, fade, and each case leaves out one of
  // them.
  for (Case c : {Case{{false, true, true}, "particle manager"},
                 Case{{true, false, true}, "transition effect on the particle manager"},
                 Case{{true, true, false}, "screen fade"}}) {
    // Without this, "Room" from the previous pass would satisfy the last check.
    loaded.clear();
    Build(c.options);
    ShowPage1();
    // Messages from building the scene and showing the page must not enter the warning count.
    log.Clear();
    withClip->Clicked();
    EXPECT_FALSE(StereoVRHelper::transitioning) << c.missing;
    std::string want = std::string("Hand-over from Page1: the scene has no ") + c.missing + "; loading \"Room\" at once.";
    EXPECT_TRUE(log.Contains(want)) << c.missing;
    int warnings = 0;
    for (auto& l : log.Lines()) warnings += l.level == LogLevel::Warning;
    EXPECT_EQ(warnings, 1) << c.missing;
    // The click requests the load and the next frame carries it out.
    engine.Step();
    EXPECT_EQ(loaded, "Room") << c.missing;
  }
}

TEST_F(VrHandOverTest, ASceneReplacedMidWayLeavesNoFlagRaised) {
  Choose(Setting::Mixed);
  Build();
  ShowPage1();
  withClip->Clicked();
  // The countdown runs from 5.4 s to 12.4 s after the click, so 6 s falls inside it.
  engine.RunFor(6);  // in the countdown
  ASSERT_TRUE(StereoVRHelper::transitioning);
  ASSERT_TRUE(engine.scenes().LoadNow("Lab"));
  // The flag is static and would outlive the scene; left raised, it would make later page finds be
  // ignored as if a hand-over were still running.
  EXPECT_FALSE(StereoVRHelper::transitioning);
  // This reaches 16 s after the click, well past the 12.9 s at which the old hand-over would have
  // loaded "Room" and overwritten loaded.
  engine.RunFor(10);
  EXPECT_EQ(loaded, "Lab") << "the old hand-over loads nothing";
}

TEST_F(VrHandOverTest, AnExperienceWithoutItemsHandsOverWhenTurnedOn) {
  Choose(Setting::HandHeld);
  LoadScene("AR", [&](Scene& s) {
    Page p = AddPage(s, "Page1", 0.5);
    AddShared(s, {});
    vr = &p.object->AddComponent<VRExperience>();
    vr->enableOnIntroComplete = true;
    // With no item to supply the target, it is set on the experience directly.
    vr->vrScene = "Room";
    AddRig(s);
  });
  // The end of the intro turns the experience on, and that alone starts the hand-over; nothing is
  // clicked.
  ShowPage1();
  EXPECT_TRUE(StereoVRHelper::transitioning);
  EXPECT_EQ(audio->requests().back(), "Vortex");
  // Used here just to step until the load; the empty label means no counts are recorded.
  Follow([] { return std::string(); });
  EXPECT_EQ(loaded, "Room");
}

TEST_F(VrHandOverTest, LosingThePageHidesTheItemsAndTheModels) {
  Choose(Setting::HandHeld);
  Build();
  ShowPage1();
  // Switched on by hand, so that finding it hidden afterwards is the work of losing the page.
  model->SetActive(true);
  Hide();
  EXPECT_FALSE(withClip->gameObject().activeSelf());
  EXPECT_FALSE(noClip->gameObject().activeSelf());
  EXPECT_FALSE(model->activeSelf());
  EXPECT_FALSE(particles->gameObject().activeSelf());
}

// ---- the 360 page -----------------------------------------------------------------

class Video360HandOverTest : public HandOverTest {
 protected:
  void Build() {
    LoadScene("AR", [&](Scene& s) {
      pages.clear();
      Page p = AddPage(s, "Page1", 0.5);
      AddShared(s, {});
      exp = &p.object->AddComponent<VideoExperience360>();
      exp->enableOnIntroComplete = true;
      exp->VRWarning = warning;
      exp->countdown1 = count1;
      exp->countdown2 = count2;
      item = &AddItem<InteractiveVideo360>(s, *p.object, "Globe360", {0, 0, 0});
      item->videoClip = Clip("Globe");
      // Differs from the 0 that the test puts in the gyro controller, so the hand-over can be told
      // from the reset value.
      item->CorrectiveRotation = 90;
      AddRig(s);
    });
  }
  VideoExperience360* exp = nullptr;
  InteractiveVideo360* item = nullptr;
};

TEST_F(Video360HandOverTest, TheClipAndItsCorrectionAreHandedOverWhenTheScreenIsBlack) {
  for (Setting setting : {Setting::HandHeld, Setting::Mixed}) {
    Choose(setting);
    loaded.clear();
    // Both statics survive a scene change. Without the reset, the second pass would begin with the
    // first one's clip and fail the null check.
    Video360SceneManager::video = nullptr;
    GyroController::correctiveRotation = 0;
    Build();
    ShowPage1();
    // Build does not set this link; the item has found its experience by itself.
    EXPECT_EQ(item->videoExperience.get(), exp);
    EXPECT_TRUE(item->gameObject().activeSelf());
    item->Clicked();
    EXPECT_TRUE(StereoVRHelper::transitioning);
    EXPECT_EQ(exp->CorrectiveRotation, 90);
    EXPECT_EQ(Video360SceneManager::video, nullptr) << "handed over only when the screen is black";
    // The effect and the fade-out together end 4.9 s after the click, and the values must be in
    // place by then, before the load a frame later.
    engine.RunFor(4.9);
    EXPECT_EQ(Video360SceneManager::video, item->videoClip) << SettingName(setting);
    EXPECT_EQ(GyroController::correctiveRotation, 90);
    if (setting == Setting::Mixed) {
      // This comes to 12.4 s, the end of the countdown. The "1" written at 11.4 s still stands,
      // and the flag stays up for the last fade-out.
      engine.RunFor(7.5);
      EXPECT_EQ(count1->text, "1");
      EXPECT_EQ(count2->text, "1");
      EXPECT_TRUE(StereoVRHelper::transitioning);
      // Reaches 13.0 s, just past the load due at 12.9 s plus one frame.
      engine.RunFor(0.6);
    } else {
      // Without a warning the load is due one frame after 4.9 s, which 0.1 s more covers.
      engine.RunFor(0.1);
    }
    EXPECT_EQ(loaded, "360Video") << SettingName(setting);
    EXPECT_FALSE(StereoVRHelper::transitioning);
  }
}

TEST_F(Video360HandOverTest, ResettingTurnsTheExperienceOn) {
  Build();
  ShowPage1();
  exp->TurnOffExperience();
  EXPECT_FALSE(item->gameObject().activeSelf());
  // The page stays in view and no intro runs again, so the item and the reticle come back through
  // the reset alone.
  exp->ResetExperience();
  EXPECT_TRUE(item->gameObject().activeSelf());
  EXPECT_TRUE(reticle->isOn);
}

}  // namespace
}  // namespace bookar::testing
