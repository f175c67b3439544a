/*
 * Casts rays into scenes of box and sphere colliders and checks which object is hit, where and at
 * what distance. The fixture builds unit boxes at given positions and turns a cast into the name
 * of the object hit. No test steps the engine, so a cast must see positions, scales, layers and
 * active states as they are at that moment.
 */
#include "platform/services/physics.h"

#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

class PhysicsTest : public EngineTest {
 protected:
  ScenePhysics physics;
  BoxCollider& Box(const std::string& name, Vector3 at, int layer = 0) {
    auto& o = Create(name);
    o.transform().SetPosition(at);
    o.SetLayer(layer);
    return o.AddComponent<BoxCollider>();
  }
  // Gives the name of the object hit, or an empty string for a miss, so that misses can be
  // compared like hits.
  std::string Hit(Vector3 origin, Vector3 dir, float dist, int mask = kAllLayers) {
    auto h = physics.Raycast(origin, dir, dist, mask);
    return h ? h->gameObject().name() : "";
  }
};

TEST_F(PhysicsTest, TheNearestHitWinsWithinTheRaysLength) {
  Box("far", {0, 0, 10});
  Box("near", {0, 0, 5});
  auto hit = physics.Raycast({0, 0, 0}, {0, 0, 2}, 100);  // direction need not be a unit
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->gameObject().name(), "near");
  // The unit box at z = 5 reaches from 4.5 to 5.5. The distance is in world units although the
  // direction has length 2; unnormalised, it would be 2.25.
  EXPECT_FLOAT_EQ(hit->distance, 4.5f);
  EXPECT_TRUE(math::Approximately(hit->point, {0, 0, 4.5f}));
  EXPECT_TRUE(math::Approximately(hit->normal, {0, 0, -1}));
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 4.4f), "");
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, -1}, 100), "");  // behind
  EXPECT_EQ(Hit({0, 2, 0}, {0, 0, 1}, 100), "");   // beside
}

TEST_F(PhysicsTest, MasksInactiveObjectsAndDisabledCollidersAreSkipped) {
  auto& nearBox = Box("near", {0, 0, 2}, /*layer=*/3);
  auto& middle = Box("middle", {0, 0, 4});
  Box("far", {0, 0, 6}, 5);

  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "near");
  // Bit n of the mask stands for layer n. The boxes lie on layers 3, 0 and 5, so 1 << 5 leaves
  // only "far".
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100, 1 << 5), "far");
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100, (1 << 0) | (1 << 5)), "middle");
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100, 1 << 7), "");

  // The changes below add up: with "near" inactive and then "middle" disabled, each cast reaches
  // the next box behind.
  nearBox.gameObject().SetActive(false);
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "middle");
  middle.SetEnabled(false);
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "far");
  // A collider under an inactive parent is skipped too.
  auto& parent = Create("parent");
  auto& child = Create("child", &parent);
  child.transform().SetPosition({0, 0, 1});
  child.AddComponent<BoxCollider>();
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "child");
  parent.SetActive(false);
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "far");
}

TEST_F(PhysicsTest, ARayStartingInsideAColliderDoesNotHitIt) {
  Box("around", {0, 0, 0});
  Box("ahead", {0, 0, 5});
  // The ray also leaves "around" through its face at z = 0.5, and that exit must not count as a
  // hit either.
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "ahead");
}

TEST_F(PhysicsTest, BoxesFollowTheirTransformAndSpheresTheirLargestScale) {
  auto& box = Box("box", {0, 0, 10});
  box.transform().SetLocalScale({1, 1, 4});           // 4 deep: front face at z = 8
  box.transform().SetLocalRotation(math::Euler(0, 90, 0));  // now 4 wide in x, 1 deep in z
  auto hit = physics.Raycast({0, 0, 0}, {0, 0, 1}, 100);
  ASSERT_TRUE(hit);
  // After the turn the box spans 9.5 to 10.5 in z and -2 to 2 in x. The ray at x = 1.9 below hits
  // only because of that; unturned, the box would end at 0.5.
  EXPECT_NEAR(hit->distance, 9.5f, 1e-4);
  EXPECT_EQ(Hit({1.9f, 0, 0}, {0, 0, 1}, 100), "box");

  auto& ball = Create("ball");
  ball.transform().SetPosition({0, 5, 10});
  ball.transform().SetLocalScale({1, 3, 1});
  auto& sphere = ball.AddComponent<SphereCollider>();
  sphere.radius = 1;  // 3 after scaling
  hit = physics.Raycast({0, 5, 0}, {0, 0, 1}, 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->gameObject().name(), "ball");
  // The largest scale, 3, applies to the whole radius although it is set on y only: 10 - 3 = 7.
  // With the z scale of 1 the distance would be 9.
  EXPECT_NEAR(hit->distance, 7, 1e-4);
  EXPECT_TRUE(math::Approximately(hit->normal, {0, 0, -1}));
}

TEST_F(PhysicsTest, AFlatQuadColliderIsHitHeadOn) {
  auto& quad = Box("quad", {0, 0, 3});
  // With no depth, the ray enters and leaves at the same point, z = 3. That must still count as a
  // hit.
  quad.size = {1, 1, 0};
  EXPECT_EQ(Hit({0, 0, 0}, {0, 0, 1}, 100), "quad");
  EXPECT_EQ(Hit({0, 0, 0}, {1, 0, 0}, 100), "");
}

}  // namespace
}  // namespace bookar
