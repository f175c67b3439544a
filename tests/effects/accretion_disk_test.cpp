// The accretion disk on its own: quads at their angles, the colour alpha that
// follows the quad count, what ForceUpdate re-applies.
#include <cmath>

#include <gtest/gtest.h>

#include "effects/accretion_disk.h"
#include "effects/star_fixture.h"
#include "platform/services/physics.h"

namespace bookar::testing {
namespace {

class AccretionDiskTest : public StarTest {
 protected:
  // Makes an active disk and keeps its material in the fixture, so tests can read back what the
  // setters wrote.
  AccretionDisk& MakeDisk() {
    SceneObject& o = Create("Disk");
    auto& d = o.AddComponent<AccretionDisk>();
    material = std::make_shared<Material>("Star/Accresion Disk");
    d.material = material;
    return d;
  }
  std::shared_ptr<Material> material;
};

// Four quads stand 360 / 4 = 90 degrees apart. Each may lean up to 5 degrees off the disk axis, so
// the direction is tested against a limit and the angle round the axis against an exact value.
TEST_F(AccretionDiskTest, QuadsLieInTheDiskPlaneTurnedEvenlyAndTiltedALittle) {
  AccretionDisk& d = MakeDisk();
  d.segments(4);
  ASSERT_EQ(d.gameObject().children().size(), 4u);
  // The disk's axis is its local forward turned 90 degrees about x, then taken into world space to
  // compare with the quads' world forward.
  const Vector3 axis = d.transform().TransformDirection(math::Rotate(math::Euler(90, 0, 0), math::kForward));
  for (int i = 0; i < 4; ++i) {
    const Transform& q = d.gameObject().children()[i]->transform();
    EXPECT_EQ(q.localScale(), Vector3(70, 70, 70));
    EXPECT_LE(math::Angle(q.forward(), axis), 5.0f + 1e-3f) << i;
    // The quad's right axis, in the disk plane, measured round the disk axis.
    Vector3 r = q.localRotation() * math::kRight;
    float angle = math::NormalizeAngle(std::atan2(r.z, r.x) * math::kRadToDeg);
    float want = 90.0f * i;
    // Folds the difference into -180 to 180, so that 359.99 against 0 counts as 0.01 off: 539.99
    // leaves 179.99 after the remainder, less 180 is -0.01.
    EXPECT_NEAR(std::fmod(std::abs(angle - want) + 180.0f, 360.0f) - 180.0f, 0, 1e-2f) << i << ": " << angle;
    auto* rend = q.gameObject().GetComponent<Renderer>();
    EXPECT_EQ(rend->sharedMaterial(), material);
    EXPECT_FALSE(rend->castShadows);
    EXPECT_EQ(q.gameObject().GetComponent<Collider>(), nullptr);
  }
  // The alpha is 15 divided by the number of quads, here 15 / 4. It may exceed 1.
  EXPECT_FLOAT_EQ(material->GetColor("_Color").a, 3.75f);
}

TEST_F(AccretionDiskTest, ColourAlphaFollowsTheQuadCount) {
  AccretionDisk& d = MakeDisk();
  d.segments(30);
  d.color(Color(0.5f, 0.25f, 1, 0.2f));
  // The alpha passed in, 0.2, is replaced by 15 / 30 = 0.5; only red, green and blue are taken
  // from the caller. color2 below keeps its own alpha.
  EXPECT_EQ(d.color(), Color(0.5f, 0.25f, 1, 0.5f));
  EXPECT_EQ(material->GetColor("_Color"), Color(0.5f, 0.25f, 1, 0.5f));
  d.segments(15);
  EXPECT_EQ(material->GetColor("_Color").a, 1);
  d.color2(Color(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(material->GetColor("_Color2"), Color(0.1f, 0.2f, 0.3f, 0.4f));
}

// The alpha formula divides by the quad count, so a count of 0 needs its own answer, an alpha of
// 0. A negative count also leaves no quads.
TEST_F(AccretionDiskTest, ZeroSegmentsRemoveTheQuadsWithoutDividingByZero) {
  AccretionDisk& d = MakeDisk();
  d.segments(8);
  d.segments(0);
  EXPECT_TRUE(d.gameObject().children().empty());
  Color c = material->GetColor("_Color");
  EXPECT_TRUE(std::isfinite(c.a));
  EXPECT_EQ(c.a, 0);
  d.segments(-3);
  EXPECT_TRUE(d.gameObject().children().empty());
}

TEST_F(AccretionDiskTest, SettersAndForceUpdateWriteTheMaterial) {
  AccretionDisk& d = MakeDisk();
  d.innerRadius(0.2f);
  d.twist(2);
  d.speed(3);
  d.size(4);
  EXPECT_FLOAT_EQ(material->GetFloat("_InnerRadius"), 0.2f);
  EXPECT_EQ(material->GetFloat("_Twist"), 2);
  EXPECT_EQ(material->GetFloat("_Speed"), 3);
  EXPECT_EQ(d.transform().localScale(), Vector3(4, 4, 4));
  EXPECT_EQ(d.border(), 1);
  EXPECT_FALSE(material->HasProperty("_Border")) << "the material's own border applies until it is set";

  auto fresh = std::make_shared<Material>("Star/Accresion Disk");
  d.material = fresh;
  // Assigning the material field writes nothing by itself. ForceUpdate copies the stored values to
  // the new material and hands it to the quads, but leaves out a border that was never set.
  d.ForceUpdate();
  EXPECT_FLOAT_EQ(fresh->GetFloat("_InnerRadius"), 0.2f);
  EXPECT_EQ(fresh->GetFloat("_Twist"), 2);
  EXPECT_EQ(fresh->GetFloat("_Speed"), 3);
  EXPECT_EQ(fresh->GetColor("_Color"), d.color());
  EXPECT_EQ(fresh->GetColor("_Color2"), d.color2());
  EXPECT_FALSE(fresh->HasProperty("_Border"));
  EXPECT_EQ(static_cast<int>(d.gameObject().children().size()), d.segments());
  for (auto& q : d.gameObject().children()) EXPECT_EQ(q->GetComponent<Renderer>()->sharedMaterial(), fresh);
  d.border(0.5f);
  EXPECT_EQ(fresh->GetFloat("_Border"), 0.5f);

  d.transform().SetRotation(math::Euler(30, 0, 0));
  // The disk's direction reaches the material during a frame, not when the transform is turned,
  // hence the step.
  engine.Step();
  EXPECT_TRUE(math::Approximately(Vector3(fresh->GetVector("_ParentRotation")), d.transform().forward()));
}

TEST_F(AccretionDiskTest, ADiskAuthoredOnItsOwnBuildsItselfWhenCreated) {
  SceneObject& o = Create("Disk");
  // While the object is inactive the disk does not build, which leaves time to fill in its fields.
  // Activating it then creates six quads with an alpha of 15 / 6 = 2.5.
  o.SetActive(false);
  auto& d = o.AddComponent<AccretionDisk>();
  d.material = std::make_shared<Material>("Star/Accresion Disk");
  d._segments = 6;
  o.SetActive(true);
  EXPECT_EQ(o.children().size(), 6u);
  EXPECT_FLOAT_EQ(d.material->GetColor("_Color").a, 2.5f);
  EXPECT_EQ(d.material->GetFloat("_Border"), 1);
}

}  // namespace
}  // namespace bookar::testing
