// The topography timeline and its sounds; the globe's environment pop-up.
#include "experience_fixture.h"
#include "experiences/topography_experience.h"

namespace bookar::testing {
namespace {

using math::Approximately;

// Checks a timeline that pauses and resumes with its page, its sounds, and a globe that reveals
// groups of objects. The headless audio manager keeps both the requests made and the sounds still
// playing: the first show how often something was asked for, the second what is heard now, with
// volume and pitch. The topography fixture leaves SetUp with the timeline already running, while
// the globe tests call their component directly without a page.
class TopographyTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    // Long enough to outlast the tests, so the ambience goes silent only when something stops it.
    AddSound("Ambience", 100);
    AddSound("Ding", 2);
    AddSound("Pop", 0.3);
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Earth", 0.1);
      topo = &p.object->AddComponent<TopographyExperience>();
      topo->enableOnIntroComplete = true;
      topo->ambiance = "Ambience";
      topo->ding = "Ding";
      topo->changeTime = 2;
      land = &s.CreateObject("Land", p.object);
      land->SetActive(false);
      topo->models = {Ref<Transform>(&land->transform())};
      auto& dir = s.CreateObject("Topography", p.object);
      director = &dir.AddComponent<PlayableDirector>();
      auto t = std::make_shared<TimelineAsset>();
      t->name = "Topography";
      t->duration = 10;
      director->SetPlayableAsset(t);
      topo->experience = director;
      AddRig(s);
    });
    engine.Step();
    Show("Earth");
    engine.RunFrames(10);  // the intro is over: the timeline runs
  }
  TopographyExperience* topo = nullptr;
  SceneObject* land = nullptr;
  PlayableDirector* director = nullptr;
};

TEST_F(TopographyTest, TheTimelinePausesOnLossResumesOnRefindAndARestartStartsOver) {
  ASSERT_EQ(director->state(), PlayState::Playing);
  EXPECT_TRUE(land->activeSelf());
  engine.RunFrames(120);
  // Started so that the loss has a sound to silence.
  topo->PlayAmbiance();
  double at = director->time();
  EXPECT_GT(at, 1.9);
  Hide();
  EXPECT_EQ(director->state(), PlayState::Paused);
  EXPECT_FALSE(land->activeSelf());
  EXPECT_FALSE(audio->IsPlaying("Ambience"));
  // A second without the page: if the timeline ran on, its position after the refind would be off
  // by 1.
  engine.RunFrames(60);
  Show("Earth");  // the page's experiences are switched on again
  EXPECT_EQ(director->state(), PlayState::Playing);
  EXPECT_TRUE(land->activeSelf());
  EXPECT_NEAR(director->time(), at, 0.05);
  engine.RunFrames(60);
  EXPECT_NEAR(director->time(), at + 1, 0.05);
  topo->ResetExperience();
  EXPECT_EQ(director->state(), PlayState::Playing);
  EXPECT_NEAR(director->time(), 0, 1e-9);
}

TEST_F(TopographyTest, AmbienceOnceDingsAtTheirPitchAndTheAmbienceVolumeMovesLinearly) {
  topo->PlayAmbiance();
  topo->PlayAmbiance();
  EXPECT_EQ(std::count(audio->requests().begin(), audio->requests().end(), "Ambience"), 1);
  // Dings overlap instead of replacing each other, and each keeps its own pitch.
  topo->Ding(1.5f);
  topo->Ding(0.5f);
  using P = HeadlessAudioManager::PlayingEvent;
  EXPECT_EQ(audio->Playing(), (std::vector<P>{{"Ambience", 1, 1}, {"Ding", 1, 1.5f}, {"Ding", 1, 0.5f}}));
  topo->ChangeAmbianceVolume(0.2f);
  // Half of the 2 s change: 1 + (0.2 - 1) * 0.5 = 0.6.
  engine.RunFrames(60);
  EXPECT_NEAR(audio->GetVolume("Ambience"), 0.6, 0.01);
  EXPECT_NEAR(audio->Playing()[0].volume, 0.6, 0.01);  // the playing sound follows
  // 121 frames in all, just over the 2 s of the change. Pitch also scales how long a sound lasts:
  // the 2 s ding ends after 2 / 1.5 = 1.33 s at the higher pitch and after 4 s at the lower.
  engine.RunFrames(61);
  EXPECT_FLOAT_EQ(audio->GetVolume("Ambience"), 0.2f);
  // The 1.5 pitch ding (2 s long) has ended; the 0.5 one is still heard.
  EXPECT_EQ(audio->Playing(), (std::vector<P>{{"Ambience", 0.2f, 1}, {"Ding", 1, 0.5f}}));
}

class GlobeTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    AddSound("Pop", 0.3);
    LoadScene("AR", [&](Scene& s) {
      auto& globe = s.CreateObject("Globe");
      auto& nature = s.CreateObject("Nature", &globe);
      for (const char* n : {"Trees", "River"}) s.CreateObject(n, &nature).SetActive(false);
      auto& animals = s.CreateObject("Animals", &globe);
      for (const char* n : {"Lion", "Bird", "Whale"}) {
        auto& a = s.CreateObject(n, &animals);
        a.transform().SetLocalScale({2, 2, 2});
        a.SetActive(false);
      }
      popup = &globe.AddComponent<GlobeEnvironmentPopup>();
      popup->natureParent = &nature;
      popup->animalParent = &animals;
      popup->animalDelayTime = 1;
    });
    engine.Step();
  }
  SceneObject* Animal(int i) { return popup->animalParent->children()[i].get(); }
  SceneObject* Nature(int i) { return popup->natureParent->children()[i].get(); }
  // Counts requests over the whole test, so a pop that has already ended still counts.
  int Pops() { return static_cast<int>(std::count(audio->requests().begin(), audio->requests().end(), "Pop")); }
  GlobeEnvironmentPopup* popup = nullptr;
};

TEST_F(GlobeTest, NatureAtOnceWithOnePopThenOneAnimalPerDelayEachWithAPop) {
  popup->ShowNature();
  EXPECT_TRUE(Nature(0)->activeSelf());
  EXPECT_TRUE(Nature(1)->activeSelf());
  EXPECT_EQ(Pops(), 1);
  popup->ShowAnimals();
  for (int i = 0; i < 3; ++i) {
    // Animal i is due at frame 60 * (i + 1): still hidden on the 59th frame of its delay and shown
    // on the 60th. The pops are one for all of nature plus one for each animal so far, hence 2 +
    // i.
    engine.RunFrames(59);
    EXPECT_FALSE(Animal(i)->activeSelf()) << i;
    engine.RunFrames(1);
    EXPECT_TRUE(Animal(i)->activeSelf()) << i;
    EXPECT_EQ(Pops(), 2 + i);
  }
  engine.RunFrames(61);
  EXPECT_TRUE(Approximately(Animal(2)->transform().localScale(), {2, 2, 2}));
  EXPECT_TRUE(Approximately(Nature(0)->transform().localScale(), {1, 1, 1}));
}

TEST_F(GlobeTest, ALossPartWayHidesWhatWasShownAndEndsTheSequence) {
  popup->ShowNature();
  popup->ShowAnimals();
  engine.RunFrames(90);  // 1.5 s: the first animal is growing in
  ASSERT_TRUE(Animal(0)->activeSelf());
  popup->TrackingLost();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Animal(i)->activeSelf()) << i;
  EXPECT_FALSE(Nature(0)->activeSelf());
  // The cut-short grow-in leaves the authored size, not a shrunk one.
  EXPECT_TRUE(Approximately(Animal(0)->transform().localScale(), {2, 2, 2}));
  // Four seconds, well past the moments when the second and third animals were due. The two pops
  // are nature's and the first animal's.
  engine.RunFrames(240);
  EXPECT_FALSE(Animal(1)->activeSelf());
  EXPECT_FALSE(Animal(2)->activeSelf());
  EXPECT_EQ(Pops(), 2);
}

TEST_F(GlobeTest, ShowingAgainDuringAGrowInStillEndsAtTheAuthoredSize) {
  popup->ShowNature();
  engine.RunFrames(20);
  // The first grow-in is a third of a second old here; taking the size it has reached as the new
  // goal would leave the objects too small.
  popup->ShowNature();
  engine.RunFrames(70);
  EXPECT_TRUE(Approximately(Nature(1)->transform().localScale(), {1, 1, 1}));
  popup->ShowAnimals();
  engine.RunFrames(30);
  popup->ShowAnimals();  // restarts the sequence: still one animal per delay
  // Had the first sequence kept running, its animal would appear 30 frames into this wait.
  engine.RunFrames(59);
  EXPECT_FALSE(Animal(0)->activeSelf());
  engine.RunFrames(1);
  EXPECT_TRUE(Animal(0)->activeSelf());
  EXPECT_FALSE(Animal(1)->activeSelf());
}

}  // namespace
}  // namespace bookar::testing
