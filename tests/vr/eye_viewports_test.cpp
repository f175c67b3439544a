// Eye viewports from the screen's physical size (pixels over the stored DPI)
// and the viewer's, and the cases clamped to the screen.
#include <cmath>

#include "vr_fixture.h"

namespace bookar::testing {
namespace {

void ExpectRect(const Vector4& got, const Vector4& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " [" << i << "]";
}

class EyeViewportTest : public VrTest {};

TEST_F(EyeViewportTest, AKnownScreenGetsTheHandComputedRectangles) {
  Screen(5.5f, 3.1f);  // 2200 x 1240 pixels at a stored 400 DPI
  services.android->SetDisplayMetrics({100, 100, 2200, 1240});  // not asked: the stored DPI wins
  Choose(Setting::Headset);
  BuildVrScene({});
  // w = 5.25 / 5.5 / 2 = 0.4772727, h = 2.375 / 3.1 = 0.7661290
  ExpectRect(leftEye->rect, {0.5f - 0.4772727f, 0, 0.4772727f, 0.7661290f}, "left");
  ExpectRect(rightEye->rect, {0.5f, 0, 0.4772727f, 0.7661290f}, "right");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(EyeViewportTest, SizesThatDoNotFitAreClampedToTheScreen) {
  struct Case {
    const char* what;
    float width, height;
    Vector4 left, right;
  };
  const float nan = std::nanf("");
  const float inf = INFINITY;
  for (Case c : {// narrower than the viewer: each eye gets half the width
                 Case{"4.5 in wide", 4.5f, 3.1f, {0, 0, 0.5f, 0.7661290f}, {0.5f, 0, 0.5f, 0.7661290f}},
                 // lower than the viewer: the full height
                 Case{"2 in high", 5.5f, 2.0f, {0.5f - 0.4772727f, 0, 0.4772727f, 1}, {0.5f, 0, 0.4772727f, 1}},
                 // a DPI of 0 (infinite size), no pixels, nonsense: the full-screen split
                 Case{"infinite", inf, inf, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}},
                 Case{"zero", 0, 3.1f, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}},
                 Case{"NaN", nan, nan, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}},
                 Case{"negative", -5.5f, 3.1f, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}}}) {
    EyeViewports v = ComputeEyeViewports(c.width, c.height, 5.25f, 2.375f);
    ExpectRect(v.left, c.left, std::string(c.what) + " left");
    ExpectRect(v.right, c.right, std::string(c.what) + " right");
    EXPECT_FALSE(v.clamped.empty()) << c.what;
  }
  EXPECT_TRUE(ComputeEyeViewports(5.5f, 3.1f, 5.25f, 2.375f).clamped.empty());
}

TEST_F(EyeViewportTest, ADpiOfZeroGivesTheFullScreenSplitAndAWarning) {
  prefs->SetInt(kDeviceDpiKey, 0);
  services.android->SetDisplayMetrics({0, 0, 2200, 1240});  // the OS knows no DPI either
  services.screen->SetSize(2200, 1240);
  Choose(Setting::Headset);
  BuildVrScene({});
  ExpectRect(leftEye->rect, {0, 0, 0.5f, 1}, "left");
  ExpectRect(rightEye->rect, {0.5f, 0, 0.5f, 1}, "right");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning);
  EXPECT_EQ(log.Lines()[0].text.rfind("Stereo rig StereoCamera: the screen's physical size (Infinity x Infinity in)", 0), 0u)
      << log.Lines()[0].text;
}

TEST_F(EyeViewportTest, TheRectanglesAreSetOnceAndALaterScreenChangeIsNotFollowed) {
  Screen(4.5f, 3.1f);
  Choose(Setting::Headset);
  BuildVrScene({});
  ExpectRect(leftEye->rect, {0, 0, 0.5f, 0.7661290f}, "sized when created");
  Screen(5.5f, 3.1f);
  rig->gameObject().SetActive(false);
  rig->gameObject().SetActive(true);
  engine.RunFrames(2);
  ExpectRect(leftEye->rect, {0, 0, 0.5f, 0.7661290f}, "not followed");
}

}  // namespace
}  // namespace bookar::testing
