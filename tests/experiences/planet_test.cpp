// The planet and the solar system: grow-ins, spin and orbit rates, tilt, companions.
#include "app/runner.h"
#include "experience_fixture.h"
#include "experiences/planet_experience.h"
#include "platform/content/book_project.h"
#include "platform/content/registry.h"

namespace bookar::testing {
namespace {

using math::Approximately;

// Degrees turned about the object's local up axis between two rotations.
float TurnedAboutY(const Quaternion& before, const Quaternion& after) { return math::Angle(before, after); }

// Runs the planet and solar system components in scenes built in code and measures their
// transforms after a known number of frames. Sixty frames make one second, so an expected angle is
// 360 divided by the period, times the seconds run. Both fixtures run one frame after building,
// before a test switches the experience on. A separate content test loads JSON and checks which
// errors come back.
class PlanetTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    LoadScene("AR", [&](Scene& s) {
      auto& page = s.CreateObject("Page");
      planet = &s.CreateObject("Planet", &page);
      planet->transform().SetLocalScale({2, 2, 2});
      planet->SetActive(false);
      exp = &page.AddComponent<PlanetExperience>();
      exp->planet = planet;
      exp->dayLength = 10;
      exp->tweenDuration = 1;
    });
    engine.Step();
  }
  SceneObject* planet = nullptr;
  PlanetExperience* exp = nullptr;
};

TEST_F(PlanetTest, GrowsInWithAnOvershootThenSpinsOnceADayLength) {
  exp->TurnOnExperience();
  EXPECT_TRUE(planet->activeSelf());
  EXPECT_TRUE(Approximately(planet->transform().localScale(), {0, 0, 0}));
  // Three quarters of the one-second tween: the standard easeOutBack curve is then at about 1.06
  // of its end, so the scale reads near 2.13.
  engine.RunFrames(45);
  EXPECT_GT(planet->transform().localScale().x, 2);  // easeOutBack overshoots
  engine.RunFrames(20);
  EXPECT_TRUE(Approximately(planet->transform().localScale(), {2, 2, 2}));
  Quaternion before = planet->transform().localRotation();
  engine.RunFrames(60);
  // One second of a ten-second day is 360 / 10 = 36 degrees.
  EXPECT_NEAR(TurnedAboutY(before, planet->transform().localRotation()), 36, 0.1);
}

TEST_F(PlanetTest, AResetOrARepeatedTurnOnDuringTheGrowInNeitherShrinksNorSpeedsItUp) {
  exp->TurnOnExperience();
  engine.RunFrames(20);
  exp->ResetExperience();  // another item of the page clicked mid-grow
  engine.RunFrames(20);
  exp->TurnOnExperience();  // found again while on
  // Long enough for a grow-in restarted at frame 40 to end at frame 100. Had the repeated turn-on
  // taken the partly grown scale as its goal, the planet would settle at the wrong size.
  engine.RunFrames(70);
  EXPECT_TRUE(Approximately(planet->transform().localScale(), {2, 2, 2}));
  Quaternion before = planet->transform().localRotation();
  engine.RunFrames(60);
  // A second spin running beside the first would double this to 72.
  EXPECT_NEAR(TurnedAboutY(before, planet->transform().localRotation()), 36, 0.1);
  // Lost mid-grow: hidden at its authored size, and growing in afresh next time.
  exp->TurnOnExperience();
  engine.RunFrames(10);
  exp->TargetLost();
  EXPECT_FALSE(planet->activeSelf());
  EXPECT_TRUE(Approximately(planet->transform().localScale(), {2, 2, 2}));
  before = planet->transform().localRotation();
  // A spin still running would add 18 degrees in this half second.
  engine.RunFrames(30);
  EXPECT_TRUE(math::SameRotation(before, planet->transform().localRotation()));
}

class SolarSystemTest : public ExperienceTest {
 protected:
  // Each call loads a new scene and overwrites the fixture's pointers, so a test can compare
  // speeds in one loop; a reference taken from the previous scene must be fetched again.
  void Build(float orbitSpeed) {
    LoadScene("AR", [&](Scene& s) {
      auto& page = s.CreateObject("Page");
      root = &s.CreateObject("SolarSystem", &page);
      auto& pivot = s.CreateObject("Pivot", root);
      holder = &s.CreateObject("Holder", &pivot);
      holder->transform().SetLocalPosition({1, 0, 0});
      planet = &s.CreateObject("Planet", holder);
      companion = &s.CreateObject("Rings", holder);
      companion->transform().SetLocalScale({3, 3, 3});
      exp = &page.AddComponent<SolarSystemExperience>();
      exp->SolarSystem = root;
      exp->orbitSpeed = orbitSpeed;
      SolarSystemExperience::PlanetData d;
      d.planetHolder = holder;
      d.planet = planet;
      d.secondaryPlanet = companion;
      d.showSecondaryObject = 0.5f;
      d.tweenDuration = 0.5f;
      // Seconds for a full orbit at speed 1, not multiplied by dayLength: the rate test expects
      // 360 / 20 * 0.5 = 9 degrees in half a second.
      d.daysPerOrbit = 20;
      d.dayLength = 2;
      d.axisTilt = 23.5f;
      exp->planetData = {d};
    });
    engine.Step();
  }
  SceneObject *root = nullptr, *holder = nullptr, *planet = nullptr, *companion = nullptr;
  SolarSystemExperience* exp = nullptr;
};

TEST_F(SolarSystemTest, OrbitAndSpinRatesFollowThePeriodsAndTheSpeedFactorAndTheTiltHolds) {
  for (float speed : {1.0f, 2.0f}) {
    Build(speed);
    exp->TurnOnExperience();
    // Two seconds, past the last grow-in: 0.5 s for the planet, 0.5 s of delay and 0.5 s for the
    // companion.
    engine.RunFrames(120);
    Transform& pivot = *root->transform().GetChild(0);
    Quaternion pivotBefore = pivot.localRotation(), planetBefore = planet->transform().localRotation();
    engine.RunFrames(30);  // half a second
    EXPECT_NEAR(math::Angle(pivotBefore, pivot.localRotation()), 9 * speed, 0.05) << speed;
    // The factor speeds up the spin as well: 360 / 2 * 0.5 = 90 degrees at speed 1 and 180 at
    // speed 2.
    EXPECT_NEAR(math::Angle(planetBefore, planet->transform().localRotation()), 90 * speed, 0.1) << speed;
    // This is the world rotation, so the turn of the pivot above has to be cancelled out for the
    // tilt to keep its direction.
    EXPECT_TRUE(math::SameRotation(holder->transform().rotation(), math::Euler(0, 0, 23.5f))) << speed;
    EXPECT_GT(math::Angle(pivot.localRotation(), math::Identity()), 1);
  }
}

TEST_F(SolarSystemTest, TheCompanionStaysHiddenUntilItsDelayedGrowIn) {
  Build(1);
  exp->TurnOnExperience();
  EXPECT_TRUE(Approximately(companion->transform().localScale(), {0, 0, 0}));
  engine.RunFrames(55);  // the planet is in at 0.5 s; the companion waits another 0.5 s
  EXPECT_TRUE(Approximately(companion->transform().localScale(), {0, 0, 0}));
  EXPECT_TRUE(Approximately(planet->transform().localScale(), {1, 1, 1}));
  engine.RunFrames(21);  // 0.25 s into its linear grow-in
  EXPECT_NEAR(companion->transform().localScale().x, 1.5, 0.15);
  engine.RunFrames(20);
  EXPECT_TRUE(Approximately(companion->transform().localScale(), {3, 3, 3}));
  // A repeated turn-on restarts both grow-ins to the authored sizes and keeps one orbit.
  engine.RunFrames(30);
  exp->TurnOnExperience();
  engine.RunFrames(10);
  exp->TurnOnExperience();
  EXPECT_TRUE(Approximately(companion->transform().localScale(), {0, 0, 0}));
  engine.RunFrames(120);
  EXPECT_TRUE(Approximately(companion->transform().localScale(), {3, 3, 3}));
  EXPECT_TRUE(Approximately(planet->transform().localScale(), {1, 1, 1}));
  Quaternion before = planet->transform().localRotation();
  engine.RunFrames(30);
  // Two stacked spins would give 180 here.
  EXPECT_NEAR(math::Angle(before, planet->transform().localRotation()), 90, 0.1);
}

TEST_F(SolarSystemTest, LosingThePageStopsTheOrbitsAndHidesTheSystemTwice) {
  Build(1);
  exp->TurnOnExperience();
  engine.RunFrames(10);
  exp->TargetLost();
  EXPECT_FALSE(root->activeSelf());
  root->SetActive(true);  // something shows it again in the same frame
  // The hide is repeated on the following frame, which undoes a show that came after the loss.
  engine.Step();
  EXPECT_FALSE(root->activeSelf());
  Quaternion before = planet->transform().localRotation();
  // Made active again so that the stillness below cannot be put down to a hidden root.
  root->SetActive(true);
  engine.RunFrames(30);
  EXPECT_TRUE(math::SameRotation(before, planet->transform().localRotation()));
}

TEST_F(SolarSystemTest, WithoutARootThePlanetsStillSpinAndTilt) {
  Build(1);
  exp->SolarSystem = nullptr;
  exp->TurnOnExperience();
  Quaternion before = planet->transform().localRotation();
  engine.RunFrames(30);
  // Counted from the turn-on itself, so the spin runs during the grow-in too.
  EXPECT_NEAR(math::Angle(before, planet->transform().localRotation()), 90, 0.1);
  EXPECT_TRUE(math::SameRotation(root->transform().GetChild(0)->localRotation(), math::Identity()));
  EXPECT_TRUE(math::SameRotation(holder->transform().rotation(), math::Euler(0, 0, 23.5f)));
}

TEST(PlanetContentTest, APeriodOfZeroIsAValidationError) {
  RegisterAllComponents();
  Engine engine;
  Scene s("t", true);
  std::vector<LoadError> errors;
  auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "Page", "components": [
      {"type": "PlanetExperience", "planet": "Page/P", "dayLength": 0},
      {"type": "SolarSystemExperience", "planetData": [
        {"planet": "Page/P", "daysPerOrbit": 0, "dayLength": 2, "axisTilt": 7},
        {"planet": "Page/P", "daysPerOrbit": 3, "dayLength": 0, "tilt": 1}]}],
     "children": [{"name": "P"}]}]})");
  // Loading goes on after a bad value, so one pass reports all four problems in document order,
  // the unknown key tilt among them, while axisTilt is accepted.
  EXPECT_FALSE(BuildSceneFromJson(doc, "t.json", s, nullptr, errors));
  std::vector<std::string> where;
  for (auto& e : errors) where.push_back(e.path);
  EXPECT_EQ(where, (std::vector<std::string>{"/objects/0/components/0/dayLength",
                                             "/objects/0/components/1/planetData/0/daysPerOrbit",
                                             "/objects/0/components/1/planetData/1/dayLength",
                                             "/objects/0/components/1/planetData/1/tilt"}));
  // The registry is shared by the whole process, so the types are taken out again for the tests
  // that follow.
  ComponentRegistry::Get().Clear();
}

}  // namespace
}  // namespace bookar::testing
