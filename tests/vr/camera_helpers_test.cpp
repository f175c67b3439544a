// The black mask in front of a camera and the floating-head tag.
#include "platform/services/material.h"
#include "vr/camera_helpers.h"
#include "vr_fixture.h"

namespace bookar::testing {
namespace {

class CameraHelpersTest : public VrTest {};

// Log.Count is given this text, so it has to match the component's message for the count of 3 to
// hold.
constexpr const char* kNoCamera = "Left eye (Primary) camera not set; please verify your camera rig setup.";

TEST_F(CameraHelpersTest, TheMaskWithoutACameraLogsOncePerFrameAndStaysAsItIs) {
  LoadScene("M", [](Scene& s) {
    auto& mask = s.CreateObject("Mask");  // no camera tagged "MainCamera" in the scene
    // An unusual scale serves as a marker: if the mask resized itself without a camera, the last
    // check would see it.
    mask.transform().SetLocalScale({2, 2, 2});
    mask.AddComponent<Renderer>();
    mask.AddComponent<BlackMaskBehaviour>();
  });
  engine.RunFrames(3);
  EXPECT_EQ(log.Count(kNoCamera), 3);
  for (auto& line : log.Lines()) EXPECT_EQ(line.level, LogLevel::Error);
  EXPECT_TRUE(math::Approximately(scene().FindPath("Mask")->transform().localScale(), {2, 2, 2}));
}

TEST_F(CameraHelpersTest, TheMaskCoversTheViewAndShowsOnlyBetweenTheBounds) {
  BlackMaskBehaviour* mask = nullptr;
  Renderer* renderer = nullptr;
  Camera* cam = nullptr;
  LoadScene("M", [&](Scene& s) {
    auto& c = s.CreateObject("Camera");
    c.SetTag("MainCamera");
    cam = &c.AddComponent<Camera>();
    cam->nearClipPlane = 0.1f;
    // At 90 degrees the half-angle is 45 and its tangent 1, which keeps the expected scale easy to
    // work out.
    cam->fieldOfView = 90;
    auto& m = s.CreateObject("Mask", &c);
    renderer = &m.AddComponent<Renderer>();
    // The mask writes its alpha to a material, so the renderer needs one that the test can read
    // back.
    renderer->SetSharedMaterial(std::make_shared<Material>());
    mask = &m.AddComponent<BlackMaskBehaviour>();
  });
  engine.Step();
  Transform& t = mask->transform();
  // The mask is the camera's child, so this is a distance along the view, just beyond the near
  // plane at 0.1 where it is not clipped.
  EXPECT_TRUE(math::Approximately(t.localPosition(), {0, 0, 0.105f}));
  // tan of the half-angles: 1 vertically at 90 degrees, times the aspect across.
  float aspect = cam->aspect();
  // The height comes to 0.1 * 16 = 1.6 and the width to 1.6 times the aspect.
  EXPECT_TRUE(math::Approximately(t.localScale(), {0.1f * 16 * aspect, 0.1f * 16, 1}, 1e-3f));
  struct Case {
    float set, stored;
    bool shown;
  };
  // Values outside 0 to 1 are clamped when stored. Both bounds are exclusive: 0.02 and 0.98 hide
  // the mask, while 0.97 shows it.
  for (Case c : {Case{1.7f, 1, false}, Case{0.5f, 0.5f, true}, Case{0, 0, false}, Case{-1, 0, false},
                 Case{0.02f, 0.02f, false}, Case{0.98f, 0.98f, false}, Case{0.97f, 0.97f, true}}) {
    mask->SetFadeFactor(c.set);
    // The stored value is clamped within the call itself; the renderer and the material follow in
    // the next step.
    EXPECT_EQ(mask->mFadeFactor, c.stored) << c.set;
    engine.Step();
    EXPECT_EQ(renderer->enabled(), c.shown) << c.set;
    EXPECT_FLOAT_EQ(renderer->material()->GetFloat("_Alpha"), c.stored) << c.set;
  }
  EXPECT_EQ(log.Count(kNoCamera), 0);
}

TEST_F(CameraHelpersTest, OnlyTheFirstHeadBecomesTheFloatingHead) {
  LoadScene("H", [](Scene& s) {
    for (const char* name : {"Head1", "Head2"}) {
      auto& o = s.CreateObject(name);
      // The tag is set before the component is added, so it is there whenever the component first
      // looks. No step follows: the retagging is done by the end of loading.
      o.SetTag("HeadUser");
      o.AddComponent<CameraIsGood>();
    }
    auto& other = s.CreateObject("NotAHead");
    other.AddComponent<CameraIsGood>();
  });
  EXPECT_EQ(scene().FindPath("Head1")->tag(), "FloatingHead");
  EXPECT_EQ(scene().FindPath("Head2")->tag(), "HeadUser");
  EXPECT_EQ(scene().FindPath("NotAHead")->tag(), "Untagged");
}

}  // namespace
}  // namespace bookar::testing
