// The stereo rig on the real renderer: on a screen smaller than the viewer
// the two eye cameras fill the two halves of the picture, each showing the
// scene in front of the rig.
#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "platform/services/device.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"
#include "ar/gaze.h"
#include "platform/services/ui.h"
#include "vr/cardboard_rig.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

class StereoRigTest : public testing::EngineTest {
 protected:
  struct Eyes {
    Camera& left;
    Camera& right;
  };
  // The VR scenes' rig with its two eye cameras. Made inactive, so the rig
  // is created (and sizes its eyes) once its fields are set.
  Eyes MakeRig(const Color& leftBackground, const Color& rightBackground) {
    SceneObject& rig = Create("StereoRig");
    rig.SetActive(false);
    Camera& left = Create("LeftEye", &rig).AddComponent<Camera>();
    Camera& right = Create("RightEye", &rig).AddComponent<Camera>();
    left.backgroundColor = leftBackground;
    right.backgroundColor = rightBackground;
    JoogleCardboardRig& r = rig.AddComponent<JoogleCardboardRig>();
    r.leftEyeCamera = Ref<Camera>(&left);
    r.rightEyeCamera = Ref<Camera>(&right);
    rig.SetActive(true);
    return {left, right};
  }
};

TEST_F(StereoRigTest, TheEyeCamerasFillTheTwoHalves) {
  constexpr int kW = 96, kH = 48;
  std::string error;
  // 3 x 1.5 inches: smaller than the viewer, so each eye gets its half.
  auto renderer = InstallOffscreen(engine, kW, kH, error, {}, 32);
  ASSERT_TRUE(renderer) << error;

  auto [left, right] = MakeRig(Color(1, 0, 0, 1), Color(0, 0, 1, 1));
  SceneObject& quad = CreateQuad("Thing");
  quad.transform().SetPosition(Vector3(0, 0, 3));
  auto white = std::make_shared<Material>("Unlit/Color");
  white->SetColor(Color::White());
  quad.GetComponent<Renderer>()->SetSharedMaterial(white);
  engine.Step();
  Image img = renderer->ReadScreen();
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(left.rect, Vector4(0, 0, 0.5f, 1));
  EXPECT_EQ(right.rect, Vector4(0.5f, 0, 0.5f, 1));
  for (int y : {0, kH - 1}) {
    EXPECT_EQ(at(0, y), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(kW / 2 - 1, y), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(kW / 2, y), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(kW - 1, y), (std::array<int, 3>{0, 0, 255}));
  }
  // Each half shows the quad at its own centre.
  EXPECT_EQ(at(kW / 4, kH / 2), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(at(3 * kW / 4, kH / 2), (std::array<int, 3>{255, 255, 255}));
}

// In a headset each eye sees the gaze reticle in the middle of its own view
// (the rig's eyes need not be the screen's halves), while the rest of the
// screen's UI is laid out once over the screen.
TEST_F(StereoRigTest, EachEyeSeesTheReticleAtItsOwnCentre) {
  constexpr int kW = 96, kH = 48;
  RenderOptions options;
  options.viewCentredUi = []() -> const SceneObject* {  // as the runner and the viewer wire it
    GazeReticle* r = GazeReticle::instance();
    return r ? &r->gameObject() : nullptr;
  };
  std::string error;
  // 6 x 3 inches: each eye 0.4375 of the width, 0.79 of the height, on the bottom edge.
  auto renderer = InstallOffscreen(engine, kW, kH, error, options, 16);
  ASSERT_TRUE(renderer) << error;

  auto [left, right] = MakeRig(Color(0, 0, 1, 1), Color(0, 0, 1, 1));
  SceneObject& canvas = Create("Canvas");
  SceneObject& reticle = Create("Reticle", &canvas);
  SceneObject& ring = Create("Ring", &reticle);
  ring.AddComponent<RectTransform>().size = Vector2(8, 6);
  ring.AddComponent<UIImage>().color = Color(1, 1, 1, 1);
  reticle.AddComponent<GazeReticle>().reticle = &ring;
  SceneObject& label = Create("Label", &canvas);  // screen UI, at the screen's centre
  label.AddComponent<RectTransform>().size = Vector2(4, 4);
  label.AddComponent<UIImage>().color = Color(0, 1, 0, 1);
  engine.Step();

  Image img = renderer->ReadScreen();
  // The bounding box of the pixels of a colour in columns [x0, x1), from the bottom left.
  auto box = [&](int x0, int x1, std::array<int, 3> rgb) {
    int minX = kW, maxX = -1, minY = kH, maxY = -1;
    for (int row = 0; row < kH; ++row)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(row) * kW + x) * 4];
        if (std::array<int, 3>{p[0], p[1], p[2]} != rgb) continue;
        int y = kH - 1 - row;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    return std::array<int, 4>{minX, minY, maxX + 1 - minX, maxY + 1 - minY};
  };
  for (const Camera* eye : {&left, &right}) {
    float x = eye->rect.x * kW, y = eye->rect.y * kH, w = eye->rect.z * kW, h = eye->rect.w * kH;
    int x0 = static_cast<int>(std::lround(x)), x1 = static_cast<int>(std::lround(x + w));
    std::array<int, 4> b = box(x0, x1, {255, 255, 255});
    EXPECT_EQ(b[2], 8) << eye->ObjectName();
    EXPECT_EQ(b[3], 6) << eye->ObjectName();
    EXPECT_NEAR(b[0] + b[2] / 2.0f, x + w / 2, 1.0f) << eye->ObjectName();
    EXPECT_NEAR(b[1] + b[3] / 2.0f, y + h / 2, 1.0f) << eye->ObjectName();
  }
  EXPECT_LT(left.rect.w, 0.85f);  // the eyes are lower than the screen: their centres are not its centre
  std::array<int, 4> green = box(0, kW, {0, 255, 0});
  EXPECT_EQ(green, (std::array<int, 4>{kW / 2 - 2, kH / 2 - 2, 4, 4}));
}

}  // namespace
}  // namespace bookar::render
