/*
 * Checks the visual side of the services without a graphics device: materials, cameras, particle
 * systems and UI events. Objects get their components from the fixture's scene, and the results
 * are read back as property values, pixels or particle lists. Materials, projection and button
 * clicks answer at once. Camera drawing, particle time and touch positions move on only when the
 * engine steps. Cameras and event triggers look up the screen and input services, so a test
 * registers these before using them.
 */
#include "platform/services/rendering.h"

#include <cmath>

#include "platform/services.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/services/particles.h"
#include "platform/services/physics.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;
using RenderingTest = EngineTest;

TEST_F(RenderingTest, ARenderersOwnInstanceIsACopyMadeOnceWhileTheSharedOneIsShared) {
  auto shared = std::make_shared<Material>("Unlit/Texture");
  shared->SetColor({1, 0, 0, 1});
  auto& a = Create("a").AddComponent<Renderer>();
  auto& b = Create("b").AddComponent<Renderer>();
  a.SetSharedMaterial(shared);
  b.SetSharedMaterial(shared);

  // Asking for the material is what makes the copy. Until then a uses the shared one, as b does to
  // the end.
  auto& own = a.material();
  EXPECT_NE(own, shared);
  EXPECT_EQ(a.material(), own);  // made once
  own->SetMainTextureOffset({0.5f, 0});
  own->SetFloat("_Alpha", 0.5f);
  EXPECT_EQ(shared->mainTextureOffset(), Vector2(0, 0));
  EXPECT_EQ(own->color(), Color(1, 0, 0, 1));  // copied through its properties

  shared->SetColor({0, 1, 0, 1});  // shared: b sees it, a's instance does not
  EXPECT_EQ(b.sharedMaterial()->color(), Color(0, 1, 0, 1));
  // Once a has its own instance, sharedMaterial() returns that instance, which is still red from
  // the time of the copy.
  EXPECT_EQ(a.sharedMaterial()->color(), Color(1, 0, 0, 1));

  a.SetMaterial(shared);  // assigning uses that material itself
  EXPECT_EQ(a.sharedMaterial(), shared);
  EXPECT_FALSE(a.HasOwnInstance());
}

TEST_F(RenderingTest, AMaterialAssetHasOneSharedRuntimeMaterial) {
  auto tex = std::make_shared<TextureAsset>();
  tex->name = "wall";
  // 2 x 2 pixels of 4 bytes make the 16 bytes of the buffer.
  tex->image = Image{2, 2, 4, std::vector<std::uint8_t>(16, 7)};
  auto asset = std::make_shared<MaterialAsset>();
  asset->name = "seeThru";
  asset->shader = "Unlit/Transparent";
  // Text values are texture names to be looked up, while numbers and colours are set directly. The
  // unknown "missing" is only logged, and the other properties still arrive.
  asset->properties = {{"_Alpha", 0.25f}, {"_Color", Color(1, 1, 1, 0.5f)}, {"_MainTex", std::string("wall")},
                       {"_Other", std::string("missing")}};
  auto lookup = [&](const std::string& n) { return n == "wall" ? tex : nullptr; };
  auto m = SharedMaterial(asset, lookup);
  // A second call for the same asset returns the same object, so a change made through one user is
  // seen by all of them.
  EXPECT_EQ(SharedMaterial(asset, lookup), m);
  EXPECT_EQ(m->shader, "Unlit/Transparent");
  EXPECT_EQ(m->GetFloat("_Alpha"), 0.25f);
  EXPECT_EQ(m->mainTexture(), Texture2D::FromAsset(tex));
  EXPECT_EQ(m->mainTexture()->width(), 2);
  EXPECT_TRUE(log.Contains("Material \"seeThru\": no texture named \"missing\" for property _Other"));
}

TEST_F(RenderingTest, AnEnabledCameraDrawsIntoItsTargetInTheFrameItWasEnabled) {
  auto& cam = Create("renderCam").AddComponent<Camera>();
  cam.targetTexture = std::make_shared<RenderTexture>(8, 4);
  cam.backgroundColor = {1, 0, 0, 1};
  cam.SetEnabled(false);
  engine.Step();
  EXPECT_EQ(cam.targetTexture->drawCount(), 0u);

  std::uint64_t drawsAtEndOfFrame = 0;
  engine.AddPhaseHook(FramePhase::EndOfFrame, [&] { drawsAtEndOfFrame = cam.targetTexture->drawCount(); });
  // The camera is enabled in the middle of a frame, and the hook above reads the count at its end.
  // A count of 1 there shows that drawing comes after the routines and before the end of the
  // frame.
  engine.AddPhaseHook(FramePhase::Routines, [&] { cam.SetEnabled(true); });
  engine.Step();
  EXPECT_EQ(drawsAtEndOfFrame, 1u);
  const Image& img = cam.targetTexture->image();
  EXPECT_EQ(img.width, 8);
  // The target holds the background colour in bytes: red 1 becomes 255 and green 0 stays 0.
  EXPECT_EQ(img.pixels[0], 255);
  EXPECT_EQ(img.pixels[1], 0);
}

TEST_F(RenderingTest, CameraProjectionViewportAndScreenPoints) {
  auto screen = std::make_shared<HeadlessScreen>();
  screen->SetSize(1000, 500);
  engine.services().Set<IScreen>(screen);
  auto& o = Create("cam");
  o.SetTag("MainCamera");
  auto& cam = o.AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), &cam);
  // On the 1000 x 500 screen this viewport covers x from 250 to 750 over the full height, a 500 x
  // 500 square.
  cam.rect = {0.25f, 0, 0.5f, 1};
  EXPECT_EQ(cam.pixelWidth(), 500);
  EXPECT_EQ(cam.pixelHeight(), 500);
  cam.fieldOfView = 90;
  Matrix4 p = cam.projectionMatrix();
  EXPECT_NEAR(p[1][1], 1, 1e-5);  // 1 / tan(45 degrees)
  EXPECT_NEAR(p[0][0], 1, 1e-5);  // square viewport
  // The viewport's centre at depth 2 lies straight ahead; its right edge 2 to the right.
  EXPECT_TRUE(math::Approximately(cam.ScreenToWorldPoint({500, 250, 2}), {0, 0, 2}));
  // At 90 degrees half the view is as wide as the depth, so at depth 2 the right edge, x = 750,
  // lies 2 units from the centre.
  EXPECT_TRUE(math::Approximately(cam.ScreenToWorldPoint({750, 250, 2}), {2, 0, 2}));
  cam.orthographic = true;
  cam.orthographicSize = 5;
  // The orthographic size is half the view's height: the top edge, y = 500, lies 5 above the
  // centre at whatever depth.
  EXPECT_TRUE(math::Approximately(cam.ScreenToWorldPoint({500, 500, 0}), {0, 5, 0}));
  cam.SetEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(RenderingTest, AQuadHasARendererAndAFlatCollider) {
  auto& q = CreateQuad("Flare");
  ASSERT_TRUE(q.GetComponent<Renderer>());
  EXPECT_EQ(q.GetComponent<Renderer>()->mesh, "Quad");
  ASSERT_TRUE(q.GetComponent<BoxCollider>());
  // The depth of 0 matches the flat mesh, and rays can still hit such a collider head-on.
  EXPECT_EQ(q.GetComponent<BoxCollider>()->size, Vector3(1, 1, 0));
}

// ---- particles ----------------------------------------------------------------

TEST_F(RenderingTest, ParticleSystemsPlayAndStopWithTheirChildren) {
  auto& root = Create("transition");
  auto& ps = root.AddComponent<ParticleSystem>();
  auto& child = Create("sparks", &root).AddComponent<ParticleSystem>();
  ps.main.playOnAwake = child.main.playOnAwake = false;
  ps.main.startLifetime = 0.5f;
  // Adding the component to an active object has already started the system, so clearing
  // playOnAwake comes too late for it. Stop gives the test a stopped start.
  ps.Stop();

  ps.Play();
  EXPECT_TRUE(ps.isPlaying());
  EXPECT_TRUE(child.isPlaying());
  engine.RunFrames(30);
  EXPECT_NEAR(ps.time(), 0.5, 1e-9);

  ps.Stop();  // emission stops; what was emitted lives out its lifetime
  EXPECT_FALSE(ps.isEmitting());
  EXPECT_TRUE(ps.IsAlive());
  // 30 frames are 0.5 s, the full lifetime of a particle emitted just before the stop.
  engine.RunFrames(30);
  EXPECT_FALSE(ps.IsAlive());

  ps.Play(false);
  // Clearing drops the live particles as well, so the system is dead at once instead of after
  // their lifetime.
  ps.Stop(true, ParticleStopBehavior::StopEmittingAndClear);
  EXPECT_FALSE(ps.IsAlive());
  EXPECT_FALSE(child.isPlaying());

  ps.Play();
  engine.RunFrames(10);
  ps.SetTime(0);
  EXPECT_EQ(ps.time(), 0);
}

// The live particles follow from the settings and the time: rate x lifetime
// of them once running, each out from the shape at the start speed, living
// out their lifetime after a stop; the same time gives the same particles.
TEST_F(RenderingTest, TheLiveParticlesFollowFromTheSettingsAndTheTime) {
  auto& ps = Create("sparks").AddComponent<ParticleSystem>();
  ps.main.startLifetime = 0.5f;
  ps.main.startSpeed = 2;
  ps.emission.rateOverTime = 60;
  ps.shape.radius = 0.1f;
  engine.RunFrames(120);  // 2 s: a steady state
  std::vector<ParticleSystem::Particle> live, again;
  ps.GetParticles(live);
  // 60 particles per second living 0.5 s make 30. The tolerance of 1 allows for one being born or
  // dying right at the moment of the query.
  EXPECT_NEAR(static_cast<double>(live.size()), 30, 1);
  for (const auto& p : live) {
    ASSERT_LT(p.age, 0.5f);
    float d = glm::length(p.position);
    // A particle starts up to 0.1 from the centre and moves outwards at speed 2, so at age 0.25 it
    // is between 0.5 and 0.6 away.
    EXPECT_GE(d, 2 * p.age - 1e-4f);
    EXPECT_LE(d, 2 * p.age + 0.1f + 1e-4f);
  }
  ps.GetParticles(again);
  ASSERT_EQ(again.size(), live.size());
  EXPECT_EQ(again.front().position, live.front().position);
  ps.Stop();
  engine.RunFrames(15);
  ps.GetParticles(live);
  // 0.25 s after the stop only those emitted in the last 0.25 s are left: 60 x 0.25 = 15.
  // GetParticles replaces the contents of the list, so it can be reused.
  EXPECT_NEAR(static_cast<double>(live.size()), 15, 1) << "the younger half lives on";
  // Together with the 15 before, 31 frames or 0.517 s have passed, just over the longest possible
  // life.
  engine.RunFrames(16);
  ps.GetParticles(live);
  EXPECT_TRUE(live.empty());
  // This rate would give 1,000,000 x 0.5 = 500,000 live particles, so the limit decides the count.
  ps.emission.rateOverTime = 1e6f;
  ps.Play();
  engine.RunFrames(30);
  ps.GetParticles(live);
  EXPECT_EQ(live.size(), static_cast<std::size_t>(ParticleSystem::kMaxParticles));
}

TEST_F(RenderingTest, APlayOnAwakeSystemPlaysWheneverItsObjectBecomesActive) {
  auto& o = Create("teleport");
  auto& ps = o.AddComponent<ParticleSystem>();
  EXPECT_TRUE(ps.isPlaying());
  o.SetActive(false);
  EXPECT_FALSE(ps.isPlaying());
  // Deactivation also clears the particles; an ordinary stop would leave them alive for a while.
  EXPECT_FALSE(ps.IsAlive());
  o.SetActive(true);
  EXPECT_TRUE(ps.isPlaying());
}

// ---- UI ------------------------------------------------------------------------

TEST_F(RenderingTest, ButtonsAndDragEventsRunTheirBindingsOnlyWhileUsable) {
  auto& o = Create("button");
  auto& button = o.AddComponent<Button>();
  int clicks = 0;
  button.onClick.calls.push_back({"count", [&] { ++clicks; }});
  button.Click();
  button.interactable = false;
  button.Click();
  // Usable again before the object is deactivated, so the third click is refused for the inactive
  // object alone.
  button.interactable = true;
  o.SetActive(false);
  button.Click();
  EXPECT_EQ(clicks, 1);

  auto input = std::make_shared<HeadlessInput>(engine);
  engine.services().Set<IInput>(input);
  auto& overlay = Create("overlay").AddComponent<EventTrigger>();
  Vector2 seen{0, 0};
  overlay.onDrag.calls.push_back({"drag", [&] { seen = overlay.pointerPosition; }});
  input->QueueFrame({{0, {120, 40}}});
  // The queued touch becomes current only in this step. Drag then stores its position before
  // running the bindings, so a binding can read it.
  engine.Step();
  overlay.Drag();
  EXPECT_EQ(seen, Vector2(120, 40));
}

}  // namespace
}  // namespace bookar
