// A raw image with no RectTransform is a picture in the world (what the
// stereo rig's eye cameras look at): a quad one unit tall, as wide as its
// texture's shape, seen by the cameras whose culling mask holds its layer.
#include <cstdlib>

#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "platform/services/device.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

constexpr int kImageW = 64, kImageH = 48;

class WorldImageTest : public testing::EngineTest {};

TEST_F(WorldImageTest, ARawImageWithoutARectIsAQuadOfItsTexturesShapeInFrontOfTheCamera) {
  std::string error;
  auto renderer = InstallOffscreen(engine, kImageW, kImageH, error);
  ASSERT_TRUE(renderer) << error;

  Camera& eye = Create("Eye").AddComponent<Camera>();
  eye.orthographic = true;
  eye.orthographicSize = 0.5f;  // one unit tall: the picture fills the height
  eye.backgroundColor = Color(0, 0, 1, 1);
  auto texture = std::make_shared<Texture2D>(1, 2);  // half as wide as tall
  for (std::size_t i = 0; i < texture->image().pixels.size(); i += 4) {
    texture->pixels().pixels[i] = 255;
    texture->pixels().pixels[i + 3] = 255;
  }
  SceneObject& picture = Create("Picture");
  picture.transform().SetPosition(Vector3(0, 0, 1));
  picture.AddComponent<RawImage>().texture = texture;

  auto columns = [&] {
    engine.Step();
    Image img = renderer->ReadScreen();
    int first = -1, last = -1;
    for (int x = 0; x < kImageW; ++x) {
      const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(kImageH / 2) * kImageW + x) * 4];
      if (p[0] > 200 && p[2] < 50) {
        if (first < 0) first = x;
        last = x;
      }
    }
    return std::pair(first, last);
  };
  // 0.5 of the 64 / 48 units the camera sees across: 24 pixels, centred.
  auto [first, last] = columns();
  EXPECT_NEAR(first, 20, 1);
  EXPECT_NEAR(last, 43, 1);

  picture.SetLayer(5);
  eye.cullingMask = ~(1 << 5);
  EXPECT_EQ(columns().first, -1) << "outside the camera's culling mask";
  eye.cullingMask = -1;
  // With a RectTransform it is the screen's UI (8 pixels here), not a picture in the world.
  picture.AddComponent<RectTransform>().size = Vector2(8, 8);
  auto [uiFirst, uiLast] = columns();
  EXPECT_EQ(uiFirst, 28);
  EXPECT_EQ(uiLast, 35);
}

}  // namespace
}  // namespace bookar::render
