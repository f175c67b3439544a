// The stereo rig on the real renderer: on a screen smaller than the viewer
// the two eye cameras fill the two halves of the picture, each showing the
// scene in front of the rig.
#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "platform/services/device.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"
#include "vr/cardboard_rig.h"

namespace bookar::render {
namespace {

class StereoRigTest : public testing::EngineTest {};

TEST_F(StereoRigTest, TheEyeCamerasFillTheTwoHalves) {
  constexpr int kW = 96, kH = 48;
  auto screen = std::make_shared<HeadlessScreen>();
  screen->SetSize(kW, kH);
  screen->SetDpi(32);  // 3 x 1.5 inches: smaller than the viewer, so each eye gets its half
  engine.services().Set<IScreen>(screen);
  std::string error;
  auto renderer = GlRenderer::CreateOffscreen({}, error);
  ASSERT_TRUE(renderer) << error;
  renderer->Install(engine);

  // Made inactive, so the rig is created (and sizes its eyes) once its fields are set.
  SceneObject& rig = Create("StereoRig");
  rig.SetActive(false);
  Camera& left = Create("LeftEye", &rig).AddComponent<Camera>();
  Camera& right = Create("RightEye", &rig).AddComponent<Camera>();
  left.backgroundColor = Color(1, 0, 0, 1);
  right.backgroundColor = Color(0, 0, 1, 1);
  JoogleCardboardRig& r = rig.AddComponent<JoogleCardboardRig>();
  r.leftEyeCamera = Ref<Camera>(&left);
  r.rightEyeCamera = Ref<Camera>(&right);
  rig.SetActive(true);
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

}  // namespace
}  // namespace bookar::render
