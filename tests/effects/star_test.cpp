// The star: what each setting writes to which material, the gating of equal
// values, the layers it builds (corona, jets, flare, particles, prominences,
// disk) and the faults it must not have.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "app/state_dump.h"
#include "effects/star.h"
#include "effects/star_fixture.h"
#include "platform/services/physics.h"

namespace bookar::testing {
namespace {

// Exercises Vorn_Star through its fields and its underscore setters, then checks what arrived in
// materials, child objects and particle settings. A test gets its star from MakeStar, whose
// callback fills the fields while the object is still inactive, so activation builds the layers
// from those values. Setter calls after that change the live star, and tests that depend on time
// step the engine. Colours go through ExpectColor, which allows a small error per channel because
// the expected values are products and quotients of floats.
void ExpectColor(const Color& want, const Color& got) {
  EXPECT_NEAR(want.r, got.r, 1e-5f);
  EXPECT_NEAR(want.g, got.g, 1e-5f);
  EXPECT_NEAR(want.b, got.b, 1e-5f);
  EXPECT_NEAR(want.a, got.a, 1e-5f);
}

// Only jets and the disk are switched on here; the other four layers, the 40 corona quads and the
// 6 jets come from the default settings.
TEST_F(StarTest, BuildsItsLayersWhenCreated) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) {
    s.jets = true;
    s.accretionDisk = true;
  });
  for (const char* name : {"Corona", "Prominence", "ParticleCorona", "Jets", "Flare", "Accretion Disk"})
    EXPECT_NE(Child(s, name), nullptr) << name;
  EXPECT_EQ(s.coronaSegments.size(), 40u);
  EXPECT_EQ(ChildCount(Child(s, "Jets")), 6);
  EXPECT_EQ(s.starRend->sharedMaterial(), s.starMaterial);
  EXPECT_EQ(s.starMaterial->shader, "Star/Surface");
  EXPECT_EQ(s.coronaMateral->shader, "Star/Corona");
  EXPECT_EQ(s._jetMaterial->shader, "Star/Jet");
  EXPECT_EQ(s.flareMaterial->shader, "Star/Flare");
  EXPECT_EQ(s.accretionMaterial->shader, "Star/Accresion Disk");
  EXPECT_EQ(s.starMaterial->GetFloat("_Rim"), s.rim);
}

// Float settings and the material property each one writes.
TEST_F(StarTest, SettersWriteTheirMaterialProperty) {
  Vorn_Star& s = MakeStar();
  struct Case {
    const char* property;
    void (Vorn_Star::*set)(float);
    bool corona;  // written to the corona material, else to the star's
  };
  const Case cases[] = {
      {"_Size", &Vorn_Star::_size, false},        {"_Rim", &Vorn_Star::_rim, false},
      {"_FlowSpeed", &Vorn_Star::_flowSpeed, false}, {"_Spots", &Vorn_Star::_spots, false},
      {"_Waves", &Vorn_Star::_coronaWaves, true}, {"_Ripple", &Vorn_Star::_coronaRipple, true},
      {"_Speed", &Vorn_Star::_coronaSpeed, true},
  };
  // Each setter gets a different value, so a write to the wrong property shows up. The _Speed row
  // has to stay last: it receives 2.5 + 6 x 0.25 = 4, and the particle check after the loop
  // expects 4 x 1.5 = 6.
  float v = 2.5f;
  for (auto& c : cases) {
    (s.*c.set)(v);
    EXPECT_FLOAT_EQ((c.corona ? s.coronaMateral : s.starMaterial)->GetFloat(c.property), v) << c.property;
    v += 0.25f;
  }
  EXPECT_FLOAT_EQ(s.coronaParticlesComp->main.simulationSpeed, 4.0f * 1.5f);  // the last speed, 4
  s._singleColor(true);
  EXPECT_EQ(s.starMaterial->GetInt("_SingleColor"), 1);
  s._singleColor(false);
  EXPECT_EQ(s.starMaterial->GetInt("_SingleColor"), 0);
  s._color2(Color(0.1f, 0.2f, 0.3f, 0.4f));
  ExpectColor(Color(0.1f, 0.2f, 0.3f, 0.4f), s.starMaterial->GetColor("_Color2"));
  s._coronaSize(2);
  EXPECT_EQ(s.coronaParent->localScale(), Vector3(2, 2, 2));
}

TEST_F(StarTest, ColourIsOpaqueAndFeedsEveryLayer) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) {
    s.jets = true;
    s.jetDensity = 4;
    s.coronaBrightness = 2;
  });
  // The alpha of 0.3 is replaced by 1 before the layer colours are derived, so it shows up in none
  // of them.
  s._color(Color(0.4f, 0.2f, 0.1f, 0.3f));
  ExpectColor(Color(0.4f, 0.2f, 0.1f, 1), s.color);
  ExpectColor(Color(0.4f, 0.2f, 0.1f, 1), s.starMaterial->GetColor("_Color"));
  // Brightness multiplies all four channels, alpha included: 0.4 x 2 = 0.8 and 1 x 2 = 2. Corona
  // and flare take the result as it is, the jets divide it by their density (0.8 / 4 = 0.2), and
  // the particles take a third.
  const Color corona(0.8f, 0.4f, 0.2f, 2);
  ExpectColor(corona, s.coronaMateral->GetColor("_Color"));
  ExpectColor(corona, s.flareMaterial->GetColor("_Color"));
  ExpectColor(Color(0.2f, 0.1f, 0.05f, 0.5f), s._jetMaterial->GetColor("_Color"));
  ExpectColor(Color(0.8f / 3, 0.4f / 3, 0.2f / 3, 2.0f / 3), s.coronaParticlesComp->main.startColor);

  // A new brightness must recompute the layers from the stored colour, not from the already
  // brightened one: the jets' red becomes 0.4 x 1 / 4 = 0.1.
  s._coronaBrightness(1);
  ExpectColor(Color(0.4f, 0.2f, 0.1f, 1), s.coronaMateral->GetColor("_Color"));
  ExpectColor(Color(0.1f, 0.05f, 0.025f, 0.25f), s._jetMaterial->GetColor("_Color"));
  ExpectColor(Color(0.4f, 0.2f, 0.1f, 1), s.flareMaterial->GetColor("_Color"));
}

TEST_F(StarTest, EqualValuesDoNothingExceptInTheFrameAfterForceUpdate) {
  Vorn_Star& s = MakeStar();
  s.starMaterial->SetFloat("_Rim", 9);  // changed behind the star's back
  // The field still holds the old rim, because only the material was changed, so the setter sees
  // an equal value and leaves the 9 in place.
  s._rim(s.rim);
  EXPECT_EQ(s.starMaterial->GetFloat("_Rim"), 9);
  SceneObject* corona = Child(s, "Corona");
  s._coronaDensity(s.coronaDensity);
  EXPECT_EQ(Child(s, "Corona"), corona) << "an equal density must not rebuild the corona";

  // From here until the next step, setters write even when the value is equal. The rim returns to
  // the material, and the corona is rebuilt as a new object; the old pointer is only compared
  // after that, not followed.
  s.ForceUpdate();
  EXPECT_TRUE(s.forceUpdate);
  s._rim(s.rim);
  EXPECT_EQ(s.starMaterial->GetFloat("_Rim"), s.rim);
  s._coronaDensity(s.coronaDensity);
  EXPECT_NE(Child(s, "Corona"), corona);
  // One step closes the window, and the same equal-value call is ignored again.
  engine.Step();
  EXPECT_FALSE(s.forceUpdate);
  s.starMaterial->SetFloat("_Rim", 9);
  s._rim(s.rim);
  EXPECT_EQ(s.starMaterial->GetFloat("_Rim"), 9);
}

TEST_F(StarTest, DisablingInTheForceUpdateFrameClosesIt) {
  Vorn_Star& s = MakeStar();
  s.ForceUpdate();
  // No step runs here, so deactivation itself has to reset the flag.
  s.gameObject().SetActive(false);
  EXPECT_FALSE(s.forceUpdate);
}

// ---- corona ----

void ExpectSeparated(const std::vector<CoronaSegment>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      // The upper bound matters as much as the lower one: two quads whose directions are 170
      // degrees apart lie in planes only 10 degrees apart, and would look almost like one.
      float a = math::Angle(segments[i].point, segments[j].point);
      EXPECT_GE(a, 15.0f) << i << " " << j;
      EXPECT_LE(a, 165.0f) << i << " " << j;
    }
}

TEST_F(StarTest, CoronaQuadsFaceTheirDirectionsAtLeastFifteenDegreesApart) {
  Vorn_Star& s = MakeStar();
  // The star already built its default 40 quads, so this also checks that a rebuild leaves 50
  // children and not 90.
  s._coronaDensity(50);
  ASSERT_EQ(s.coronaSegments.size(), 50u);
  EXPECT_EQ(ChildCount(Child(s, "Corona")), 50);
  ExpectSeparated(s.coronaSegments);
  for (auto& seg : s.coronaSegments) {
    const Transform& t = seg.coronaObj->transform();
    // The stored point is the direction the quad was placed for, so the separation check on points
    // also holds for the quads themselves.
    EXPECT_TRUE(math::Approximately(t.forward(), seg.point, 1e-3f));
    EXPECT_TRUE(math::Approximately(t.localPosition(), Vector3(0)));
    EXPECT_NEAR(t.localScale().x, Vorn_Star::kCoronaQuadScale, 1e-5f);
    EXPECT_EQ(seg.rend->sharedMaterial(), s.coronaMateral);
    EXPECT_FALSE(seg.rend->castShadows);
    EXPECT_FALSE(seg.rend->receiveShadows);
    EXPECT_EQ(seg.coronaObj->GetComponent<Collider>(), nullptr);
  }

  s._simpleCoronaSprites(true);
  EXPECT_EQ(s.coronaMateral->shader, "Star/Corona Simple");
  // With simple sprites the same density gives far fewer quads: 40 makes 4, where the normal
  // corona makes 40.
  s._coronaDensity(40);
  EXPECT_EQ(s.coronaSegments.size(), 4u);
  EXPECT_EQ(ChildCount(Child(s, "Corona")), 4);
  ExpectSeparated(s.coronaSegments);

  s._coronaSprites(false);
  // ChildCount gives -1 for a missing object, so 0 means that the Corona container stays and only
  // its quads are gone.
  EXPECT_EQ(ChildCount(Child(s, "Corona")), 0);
  EXPECT_TRUE(s.coronaSegments.empty());
}

TEST_F(StarTest, ACoronaDensityThatCannotFitEndsWithAWarning) {
  Vorn_Star& s = MakeStar();
  // So many directions cannot all keep 15 degrees apart, so placement has to give up instead of
  // searching on. The bounds below are loose on purpose: what counts is that it ends, keeps the
  // spacing and warns once, not the exact number of quads.
  s._coronaDensity(100000);
  EXPECT_GT(s.coronaSegments.size(), 20u);
  EXPECT_LT(s.coronaSegments.size(), 200u);
  EXPECT_EQ(ChildCount(Child(s, "Corona")), static_cast<int>(s.coronaSegments.size()));
  ExpectSeparated(s.coronaSegments);
  EXPECT_EQ(LogLinesWith("corona quads fit 15 degrees apart"), 1) << LogText();
}

// ---- jets ----

TEST_F(StarTest, JetsFanOutAtWholeDegreeSteps) {
  struct Case {
    int density;
    std::vector<float> angles;
  };
  // The angle is i x 360 / density, cut to whole degrees after the multiplication. For density 7
  // the fourth jet gets 3 x 360 / 7 = 154.28, so 154; cutting the step to 51 first would give 153.
  const Case cases[] = {{3, {0, 120, 240}}, {7, {0, 51, 102, 154, 205, 257, 308}}, {1, {0}}};
  Vorn_Star& s = MakeStar([](Vorn_Star& s) {
    // Without spread the jets are not tilted, so their up axis can be compared directly with the
    // star's.
    s.jetSpread = 0;
    s.jetWidth = 0.25f;
    s.jetHeight = 4;
    s.jetSmear = 0.5f;
    s.jets = true;
  });
  for (auto& c : cases) {
    s._jetDensity(c.density);
    SceneObject* jets = Child(s, "Jets");
    ASSERT_EQ(ChildCount(jets), c.density);
    for (int i = 0; i < c.density; ++i) {
      const Transform& q = jets->children()[i]->transform();
      EXPECT_NEAR(math::NormalizeAngle(q.localEulerAngles().y), c.angles[i], 1e-3f) << c.density << " " << i;
      EXPECT_TRUE(math::Approximately(q.up(), s.transform().up()));
      EXPECT_EQ(q.localScale(), Vector3(0.25f, 4, 1));
      EXPECT_EQ(q.gameObject().GetComponent<Renderer>()->sharedMaterial(), s._jetMaterial);
      EXPECT_EQ(q.gameObject().GetComponent<Collider>(), nullptr);
    }
  }
  EXPECT_EQ(s._jetMaterial->GetTextureScale("_Main"), Vector2(1, 1));  // 4 / ((0.5*2 + 1) * 2)
  s._jetSpread(1);
  // This pointer is used again after _jetHeight, which relies on that setter resizing the existing
  // quads and keeping the container. A spread of 1 allows a tilt of up to 9 degrees.
  SceneObject* jets = Child(s, "Jets");
  for (auto& q : jets->children()) EXPECT_LE(math::Angle(q->transform().up(), s.transform().up()), 9.0f + 1e-3f);
  s._jetHeight(8);
  // The texture scale grows with the height so that the pattern is not stretched: 8 / ((0.5 x 2 +
  // 1) x 2) = 2.
  EXPECT_EQ(s._jetMaterial->GetTextureScale("_Main"), Vector2(1, 2));
  for (auto& q : jets->children()) EXPECT_EQ(q->transform().localScale(), Vector3(0.25f, 8, 1));
  s._jetSpeed(3);
  EXPECT_EQ(s._jetMaterial->GetFloat("_Speed"), 3);
  s._jets(false);
  EXPECT_EQ(Child(s, "Jets"), nullptr);
  EXPECT_EQ(s._jetMaterial, nullptr);
}

TEST_F(StarTest, JetSettingsWhileJetsAreOffMakeNoJets) {
  Vorn_Star& s = MakeStar();
  // With jets off there is neither a container nor a material, so these setters must not touch
  // either, nor create them.
  s._jetSpread(3);
  s._jetDensity(9);
  s._jetHeight(5);
  EXPECT_EQ(Child(s, "Jets"), nullptr);
  EXPECT_EQ(s._jetMaterial, nullptr);
}

TEST_F(StarTest, ZeroJetsDivideByNothing) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) { s.jets = true; });
  // The jets' colour is the corona colour divided by the density, which at 0 would give infinite
  // or NaN channels. The container is still expected, just without children.
  s._jetDensity(0);
  EXPECT_EQ(ChildCount(Child(s, "Jets")), 0);
  Color c = s._jetMaterial->GetColor("_Color");
  EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.a));
}

// ---- flare ----

TEST_F(StarTest, FlareFollowsItsSettings) {
  Vorn_Star& s = MakeStar();
  SceneObject* f = Child(s, "Flare");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(s.flareObj.get(), f);
  // The scale is 1 + size x 3, so the default 0.5 gives 2.5, and the sizes 1 and 2 used below give
  // 4 and 7.
  EXPECT_EQ(f->transform().localScale(), Vector3(1, 1, 1) * (1 + 0.5f * 3));
  EXPECT_EQ(f->GetComponent<Collider>(), nullptr);
  s._flareSize(1);
  EXPECT_EQ(f->transform().localScale(), Vector3(4, 4, 4));
  s._flareContrast(2);
  EXPECT_EQ(s.flareMaterial->GetFloat("_Contrast"), 2);
  s._flare(false);
  EXPECT_EQ(Child(s, "Flare"), nullptr);
  EXPECT_EQ(s.flareMaterial, nullptr);
  // The size is kept although there is no flare to scale; turning the flare on again builds it at
  // 1 + 2 x 3 = 7.
  s._flareSize(2);  // no flare: nothing comes back
  EXPECT_EQ(Child(s, "Flare"), nullptr);
  s._flare(true);
  EXPECT_EQ(Child(s, "Flare")->transform().localScale(), Vector3(7, 7, 7));
}

TEST_F(StarTest, MakeUniqueRunTimeGivesEachStarItsOwnMaterials) {
  auto shared = std::make_shared<Material>("Star/Surface");
  auto corona = std::make_shared<Material>("Star/Corona");
  Vorn_Star& a = MakeStar([&](Vorn_Star& s) { s.starMaterial = shared, s.coronaMateral = corona; }, "A");
  Vorn_Star& b = MakeStar([&](Vorn_Star& s) { s.starMaterial = shared, s.coronaMateral = corona; }, "B");
  // Replacing the star's material fields is not enough: the surface, corona and flare renderers
  // hold materials themselves and must be pointed at the new copies, or later setters would write
  // to materials that nothing draws with.
  b.MakeUniqueRunTime();
  EXPECT_NE(b.starMaterial, a.starMaterial);
  EXPECT_EQ(b.starRend->sharedMaterial(), b.starMaterial);
  EXPECT_NE(b.coronaMateral, a.coronaMateral);
  EXPECT_EQ(b.coronaSegments.front().rend->sharedMaterial(), b.coronaMateral);
  EXPECT_EQ(Child(b, "Flare")->GetComponent<Renderer>()->sharedMaterial(), b.flareMaterial);
  b._rim(7);
  EXPECT_NE(a.starMaterial->GetFloat("_Rim"), 7);
}

TEST_F(StarTest, ShadersFollowTheStarsOrientationEveryFrame) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) { s.jets = true; });
  // A quarter turn about z moves both up and right away from their starting directions, so stale
  // values would fail. The corona receives the up axis and the jets the right axis.
  s.transform().SetRotation(math::Euler(0, 0, 90));
  engine.Step();
  EXPECT_TRUE(math::Approximately(Vector3(s.coronaMateral->GetVector("_ParentRotation")), s.transform().up()));
  EXPECT_TRUE(math::Approximately(Vector3(s._jetMaterial->GetVector("_ParentRotation")), s.transform().right()));
  EXPECT_EQ(s.coronaMateral->GetVector("_ParentRotation").w, 0);
}

// ---- particle corona ----

TEST_F(StarTest, ParticleCoronaComesFromItsTemplateWithTheStarsSettings) {
  SceneObject& templates = Create("Templates");
  // The inactive parent keeps the template itself from running in the scene.
  templates.SetActive(false);
  SceneObject& prefab = Create("CoronaParticles", &templates);
  prefab.AddComponent<ParticleSystem>().main.startLifetime = 2.5f;
  Vorn_Star& s = MakeStar([&](Vorn_Star& s) {
    s.coronaParticlesPrefab = &prefab;
    s.particlesDensity = 2;
    s.particleSpread = 4;
    s.particleWavesFreq = 3;
  });
  SceneObject* pc = Child(s, "ParticleCorona");
  ASSERT_NE(pc, nullptr);
  ParticleSystem* p = s.coronaParticlesComp.get();
  ASSERT_EQ(p, pc->GetComponent<ParticleSystem>());
  EXPECT_EQ(p->main.startLifetime, 2.5f);  // the template's own setting
  EXPECT_TRUE(p->isPlaying());
  // The star's settings are scaled on the way to the particle system: density x 100 (2 gives 200),
  // spread x 0.05 (4 gives 0.2) and wave frequency x 5 (3 gives 15).
  EXPECT_FLOAT_EQ(p->emission.rateOverTime, 200);
  EXPECT_FLOAT_EQ(p->main.startSpeed, 0.2f);
  EXPECT_FLOAT_EQ(p->noise.frequency, 15);

  s._particleDensity(0.5f);
  EXPECT_FLOAT_EQ(p->emission.rateOverTime, 50);
  s._particleSpread(2);
  EXPECT_FLOAT_EQ(p->main.startSpeed, 0.1f);
  s._particleWavesAmplitude(2);
  EXPECT_TRUE(p->noise.enabled);
  EXPECT_FLOAT_EQ(p->noise.strength, 0.3f);
  // Zero amplitude switches the noise module off instead of leaving it on at strength 0; an
  // amplitude of 2 gave 2 x 0.15 = 0.3.
  s._particleWavesAmplitude(0);
  EXPECT_FALSE(p->noise.enabled);
  s._particleWavesFreq(0.5f);
  EXPECT_FLOAT_EQ(p->noise.frequency, 2.5f);
  // Unlike the flare, the particle object is only deactivated, so pc and p stay valid and the same
  // object comes back.
  s._coronaParticles(false);
  EXPECT_FALSE(pc->activeSelf());
  s._coronaParticles(true);
  EXPECT_TRUE(pc->activeSelf());
}

TEST_F(StarTest, TrailsSwapStartSizeForTrailWidth) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) { s.coronaParticlesSize = 2; });
  ParticleSystem* p = s.coronaParticlesComp.get();
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->main.startSizeMultiplier, 2);
  // While trails are on, the particle size goes to the trail width and the start size is 0, so
  // only the trails show. The emitter radius also drops from 0.5 to 0.4.
  s._coronaTrails(true);
  EXPECT_TRUE(p->trails.enabled);
  EXPECT_EQ(p->main.startSizeMultiplier, 0);
  EXPECT_FLOAT_EQ(p->shape.radius, 0.4f);
  s._coronaParticlesSize(3);
  EXPECT_EQ(p->trails.widthOverTrailMultiplier, 3);
  EXPECT_EQ(p->main.startSizeMultiplier, 0);
  // The size set while trails were on must not be lost: the 3 goes back to the start size.
  s._coronaTrails(false);
  EXPECT_FALSE(p->trails.enabled);
  EXPECT_EQ(p->main.startSizeMultiplier, 3);
  EXPECT_FLOAT_EQ(p->shape.radius, 0.5f);

  // The distance is 1 - value, but at least 0.01, so 1.5 gives 0.01 and not -0.5. A value of 0 is
  // a case of its own and gives 50, not 1.
  const std::pair<float, float> resolution[] = {{0, 50}, {0.5f, 0.5f}, {0.99f, 0.01f}, {1.5f, 0.01f}, {0.25f, 0.75f}};
  for (auto [value, distance] : resolution) {
    s._trailsResolution(value);
    EXPECT_NEAR(p->trails.minVertexDistance, distance, 1e-6f) << value;
  }
}

// ---- prominences ----

// The spawns of a run: a spawn's streams are numbered from 0, so each new
// "Prominence stream 0" is one spawn; its count is the streams made with it.
struct SpawnLog {
  std::vector<int> counts;
  std::set<const LifeToken*> seen;
  void Observe(SceneObject* container) {
    if (!container) return;
    int n = 0;
    for (auto& c : container->children()) {
      // Streams waiting for removal, and those counted at an earlier look, are skipped, so each
      // stream is counted once, at the first look that finds it.
      if (c->IsDestroyed() || seen.count(c->Life().get())) continue;
      seen.insert(c->Life().get());
      // A new number 0 closes the count before it. New streams numbered 0, 1, 2, 0, 1 push 3 here
      // and 2 after the loop.
      if (c->name() == "Prominence stream 0" && n > 0) counts.push_back(n), n = 0;
      ++n;
    }
    if (n > 0) counts.push_back(n);
  }
};

TEST_F(StarTest, ProminencesSpawnOnAboutATenthOfStepsWithOneToFifteenStreams) {
  SceneObject& stream = ProminenceTemplate();
  auto run = [&](float amount, std::uint64_t seed) {
    // Seeding comes before the star is built, so draws made during the build repeat as well and
    // two runs with one seed can be compared.
    random->Seed(seed);
    Vorn_Star& s = MakeStar([&](Vorn_Star& s) {
      s.prominence = &stream;
      s.prominenceAmount = amount;
      s.coronaSpeed = 1;
    });
    SpawnLog spawns;
    for (int i = 0; i < 1200; ++i) {  // 20 s: 1000 physics steps
      engine.Step();
      // Looking after every frame catches streams before their life ends and they are destroyed.
      spawns.Observe(Child(s, "Prominence"));
    }
    // The star goes at once, so it cannot draw from the shared random source during the next run.
    DestroyImmediate(&s.gameObject());
    return spawns.counts;
  };
  EXPECT_TRUE(run(0, 5).empty());
  auto counts = run(1, 5);
  // A tenth of 1000 steps is about 100 spawns; the range leaves 30 on either side for chance.
  EXPECT_GT(counts.size(), 70u);
  EXPECT_LT(counts.size(), 130u);
  for (int c : counts) {
    EXPECT_GE(c, 1);
    EXPECT_LE(c, 15);
  }
  std::set<int> distinct(counts.begin(), counts.end());
  EXPECT_GT(distinct.size(), 5u);
  EXPECT_EQ(run(1, 5), counts) << "the same seed gives the same prominences";
}

TEST_F(StarTest, AStreamAnimatesOverItsLifeAndIsThenDestroyed) {
  SceneObject& stream = ProminenceTemplate();
  Vorn_Star& s = MakeStar([&](Vorn_Star& s) {
    s.prominence = &stream;
    s.prominenceAmount = 0;  // only the spawn made here
    s.prominenceSize = 0.8f;
    s.coronaSpeed = 2;
  });
  s.prominenceAmount = 0.1f;  // streams: Range(1, 1) = 1
  s.CreateProminence();
  s.prominenceAmount = 0;
  SceneObject* container = Child(s, "Prominence");
  ASSERT_EQ(ChildCount(container), 1);
  // A Ref turns empty when its object is destroyed, which is what ends the loop below; a raw
  // pointer would be left dangling.
  Ref<SceneObject> first(container->children()[0].get());
  EXPECT_EQ(first->name(), "Prominence stream 0");
  auto mat = first->Find("Arc")->GetComponent<Renderer>()->sharedMaterial();
  EXPECT_EQ(mat->shader, "Star/Prominence");
  EXPECT_NE(mat, stream.Find("Arc")->GetComponent<Renderer>()->sharedMaterial()) << "each stream has its own";
  EXPECT_GE(mat->GetFloat("_Width"), 0);
  EXPECT_LE(mat->GetFloat("_Width"), 0.8f);
  ExpectColor(s.CoronaColor(), mat->GetColor("_Color"));
  EXPECT_EQ(mat->GetFloat("_Speed"), 2);
  // Placed at the arc's midpoint inside the sphere, facing out from the centre
  // but tipped about its own right axis by up to 60 degrees.
  const Transform& st = first->transform();
  Vector3 m = st.localPosition();
  EXPECT_LE(glm::length(m), 1 / 2.03f + 1e-5f);
  EXPECT_LE(math::Angle(st.localRotation() * math::kForward, m), 60.0f + 1e-3f);
  // Tipping about the right axis leaves that axis where it was, at a right angle to the outward
  // direction, so a turn about another axis would show up here.
  EXPECT_NEAR(glm::dot(st.localRotation() * math::kRight, glm::normalize(m)), 0, 1e-4f);
  const Vector3 scale = first->transform().localScale();
  EXPECT_FLOAT_EQ(scale.y, 0.0001f);
  // Depth is width x prominenceSize x a factor from 0.5 to 1.5: a width of 0.5 at size 0.8 allows
  // 0.2 to 0.6.
  EXPECT_GE(scale.z, scale.x * 0.8f * 0.5f - 1e-6f);
  EXPECT_LE(scale.z, scale.x * 0.8f * 1.5f + 1e-6f);

  // t grows by frame time x speed x 0.5 (here one frame time a frame) until
  // it passes life = |scale| x 10; _T is t / life meanwhile.
  double life = glm::length(scale) * 10;
  // The stream ends on the first frame that takes t past life, not on one that only reaches it: a
  // life of 4.2 frames ends on the fifth, floor(4.2) + 1 = 5. Summed float steps can shift this by
  // one, hence the tolerance of 1.
  int expected = static_cast<int>(std::floor(life / kStep)) + 1;
  int frames = 0;
  float lastT = -1;
  // The cap ends the test with a failure, not a hang, if the stream is never destroyed.
  while (first && frames < 10000) {
    float t = mat->GetFloat("_T");
    EXPECT_GE(t, lastT);
    EXPECT_LE(t, 1.0f);
    lastT = t;
    engine.Step();
    ++frames;
  }
  EXPECT_NEAR(frames, expected, 1);
  // The last _T is read before the step that destroys the stream, so it may fall short of 1 by a
  // step's share, kStep / life; two are allowed.
  EXPECT_NEAR(lastT, 1.0f, 2 * kStep / life);
}

TEST_F(StarTest, DisablingRemovesEveryStreamAndEnablingStartsEmpty) {
  SceneObject& stream = ProminenceTemplate();
  Vorn_Star& s = MakeStar([&](Vorn_Star& s) {
    s.prominence = &stream;
    s.prominenceAmount = 1;
  });
  // 120 frames are 2 seconds, or about 100 physics steps, enough for around ten spawns.
  engine.RunFrames(120);
  ASSERT_GT(ChildCount(Child(s, "Prominence")), 0);
  s.SetEnabled(false);
  EXPECT_EQ(Child(s, "Prominence"), nullptr);
  // Set before enabling, so that a stream found afterwards could only be a leftover. Disabling
  // removes the whole container, and enabling makes an empty one.
  s.prominenceAmount = 0;
  s.SetEnabled(true);
  EXPECT_EQ(ChildCount(Child(s, "Prominence")), 0);
}

TEST_F(StarTest, NoTemplateNoProminencesOneWarning) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) { s.prominenceAmount = 1; });
  // 200 frames cover about 166 physics steps and so many spawn attempts, yet the warning may
  // appear only once.
  engine.RunFrames(200);
  EXPECT_EQ(ChildCount(Child(s, "Prominence")), 0);
  EXPECT_EQ(LogLinesWith("no prominence template"), 1) << LogText();
}

// ---- the disk through the star ----

TEST_F(StarTest, DiskGetsEverySettingIncludingItsInnerRadius) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) {
    s.accretionSegments = 30;
    s.accretionInnerRadus = 0.42f;
    s.accretionSpeed = 2;
    s.accretionTwist = 3;
    s.accretionSize = 1.5f;
    s.accretionColor1 = Color(1, 0.5f, 0, 0.2f);
  });
  s._accretionDisk(true);
  SceneObject* d = Child(s, "Accretion Disk");
  ASSERT_NE(d, nullptr);
  AccretionDisk* disk = s.accretionComp.get();
  ASSERT_EQ(disk, d->GetComponent<AccretionDisk>());
  auto& m = *s.accretionMaterial;
  EXPECT_EQ(disk->material, s.accretionMaterial);
  EXPECT_FLOAT_EQ(m.GetFloat("_InnerRadius"), 0.42f);
  EXPECT_EQ(m.GetFloat("_Speed"), 2);
  EXPECT_EQ(m.GetFloat("_Twist"), 3);
  EXPECT_EQ(d->transform().localScale(), Vector3(1.5f, 1.5f, 1.5f));
  // The authored alpha of 0.2 is dropped and replaced by one that depends on the segment count: 30
  // segments give 0.5, and the 15 set further down give 1. The second colour keeps its own alpha.
  ExpectColor(Color(1, 0.5f, 0, 0.5f), m.GetColor("_Color"));
  EXPECT_EQ(ChildCount(d), 30);

  s._accretionColor1(Color(0, 1, 0, 0.9f));
  ExpectColor(Color(0, 1, 0, 0.5f), s.accretionColor1);
  ExpectColor(Color(0, 1, 0, 0.5f), m.GetColor("_Color"));
  // The disk object stays and only its segments are rebuilt, so d remains usable.
  s._accretionSegments(15);
  EXPECT_EQ(ChildCount(d), 15);
  EXPECT_EQ(m.GetColor("_Color").a, 1);
  s._accretionInnerRadius(0.1f);
  EXPECT_FLOAT_EQ(m.GetFloat("_InnerRadius"), 0.1f);
  s._accretionColor2(Color(0.2f, 0.2f, 0.2f, 0.3f));
  ExpectColor(Color(0.2f, 0.2f, 0.2f, 0.3f), m.GetColor("_Color2"));
}

TEST_F(StarTest, TurningTheDiskOnTwiceKeepsOneDiskAndOneMaterial) {
  Vorn_Star& s = MakeStar();
  s._accretionDisk(true);
  auto material = s.accretionMaterial;
  // Without this the second call would be ignored as an equal value, and the test would not reach
  // the code that builds the disk.
  s.ForceUpdate();
  s._accretionDisk(true);
  int disks = 0;
  // Counted by name, because a lookup by name returns one object and would hide a second disk.
  for (auto& c : s.gameObject().children()) disks += c->name() == "Accretion Disk";
  EXPECT_EQ(disks, 1);
  EXPECT_EQ(s.accretionMaterial, material);
  EXPECT_EQ(ChildCount(Child(s, "Accretion Disk")), s.accretionSegments);
  s._accretionDisk(false);
  EXPECT_EQ(Child(s, "Accretion Disk"), nullptr);
  EXPECT_FALSE(s.accretionComp);
}

TEST_F(StarTest, NoLayerStopsTheGazeRay) {
  Vorn_Star& s = MakeStar([](Vorn_Star& s) {
    s.jets = true;
    s.accretionDisk = true;
  });
  ScenePhysics physics;
  for (Vector3 dir : {Vector3(0, 0, 1), Vector3(0, -1, 0), Vector3(1, 0, 0)}) {
    // Each ray starts 50 units out and is 100 long, so it passes right through the star at the
    // origin, with a mask that accepts all layers.
    auto hit = physics.Raycast(-dir * 50.0f, dir, 100, ~0);
    EXPECT_FALSE(hit) << "hit " << hit->collider->gameObject().Path();
  }
  EXPECT_TRUE(s.gameObject().GetComponentsInChildren<Collider>(true).empty());
}

TEST_F(StarTest, StateDumpShowsShadersAndMaterialProperties) {
  MakeStar([](Vorn_Star& s) { s.rim = 0.75f; });
  nlohmann::json dump = DumpState(engine);
  std::string text = dump.dump();
  nlohmann::json star = dump["objects"][0];
  ASSERT_EQ(star["path"], "Star");
  nlohmann::json renderer;
  for (auto& c : star["components"])
    if (c["type"] == "Renderer") renderer = c;
  EXPECT_EQ(renderer["shader"], "Star/Surface");
  // 0.75 has an exact float form, so it can be compared with the JSON number without a tolerance.
  EXPECT_EQ(renderer["properties"]["_Rim"], 0.75f);
  EXPECT_TRUE(renderer["properties"]["_Color"].contains("color"));
  // The search text has no space after the colon because dump() without an indent writes compact
  // JSON.
  EXPECT_NE(text.find("\"coronaQuads\":40"), std::string::npos);
}

}  // namespace
}  // namespace bookar::testing
