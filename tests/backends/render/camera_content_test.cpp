// What a camera draws in software (a tracked page for the colouring
// capture, a UI canvas for the photo booth) reaches its target render
// texture under the OpenGL renderer as it does headless, so the captured
// picture and what shows it are seen in pictures.
#include <cstdlib>

#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/ar_tracking.h"
#include "platform/services/canvas_view.h"
#include "platform/services/device.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"
#include "support/still_tracking.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

constexpr int kCameraW = 64, kCameraH = 48;

// A page seen head-on whose four quarters have their own colours.
class QuarterPageTracking final : public testing::StillTracking {
 public:
  static constexpr std::uint8_t kQuarter[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  // Quarters from the top left: 0 1 / 2 3.
  Image RectifiedPageImage(int width, int height) const override {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = 3;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* c = kQuarter[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
        img.pixels.insert(img.pixels.end(), c, c + 3);
      }
    return img;
  }
};

class CameraContentTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    engine.services().Set<IArTracking>(std::make_shared<QuarterPageTracking>());
    std::string error;
    renderer = InstallOffscreen(engine, kCameraW, kCameraH, error);
    ASSERT_TRUE(renderer) << error;
  }

  Camera& AddCamera(const std::string& name, std::shared_ptr<RenderTexture> target) {
    Camera& c = Create(name).AddComponent<Camera>();
    c.backgroundColor = Color(0.2f, 0.2f, 0.2f, 1);
    c.cullingMask = 0;  // only its content
    c.targetTexture = std::move(target);
    return c;
  }

  static const std::uint8_t* At(const Image& img, int x, int y) {
    return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  }

  std::shared_ptr<GlRenderer> renderer;
};

TEST_F(CameraContentTest, TheTrackedPagesRegionFillsTheCaptureTargetAndShowsWhereItIsUsed) {
  auto target = std::make_shared<RenderTexture>(20, 10);
  target->name = "Capture";
  Camera& capture = AddCamera("CaptureCamera", target);
  auto& view = capture.gameObject().AddComponent<TrackedPageView>();
  view.region = Vector4(0.5f, 0, 0.5f, 0.5f);  // the top right quarter
  // The screen shows the capture on a raw image, as a colouring page's model shows its texture.
  Camera& main = Create("Main").AddComponent<Camera>();
  main.backgroundColor = Color::Black();
  SceneObject& shown = Create("Shown");
  shown.AddComponent<RectTransform>().size = Vector2(20, 10);
  shown.AddComponent<RawImage>().texture = target;

  engine.Step();
  const Image& read = target->image();
  ASSERT_EQ(read.width, 20);
  ASSERT_EQ(read.height, 10);
  for (int y = 0; y < read.height; ++y)
    for (int x = 0; x < read.width; ++x) {
      const std::uint8_t* p = At(read, x, y);
      ASSERT_TRUE(p[0] < 2 && p[1] > 253 && p[2] < 2) << "capture pixel " << x << "," << y << ": " << int(p[0]) << " "
                                                      << int(p[1]) << " " << int(p[2]);
    }
  EXPECT_EQ(view.drawn(), 1u);
  Image screen = renderer->ReadScreen();
  const std::uint8_t* centre = At(screen, kCameraW / 2, kCameraH / 2);
  EXPECT_TRUE(centre[0] < 2 && centre[1] > 253 && centre[2] < 2) << "the capture shown on the screen";

  // A disabled view draws nothing: the clear stays.
  view.SetEnabled(false);
  engine.Step();
  const std::uint8_t* cleared = At(target->image(), 5, 5);
  EXPECT_NEAR(cleared[0], 51, 1);
  EXPECT_NEAR(cleared[1], 51, 1);
}

TEST_F(CameraContentTest, ACanvasViewDrawsTheSamePictureAsHeadless) {
  auto target = std::make_shared<RenderTexture>(40, 20);
  Camera& booth = AddCamera("BoothCamera", target);
  // A canvas a picture wide: an opaque photo on the left half and a
  // half-transparent sticker over the middle, turned.
  SceneObject& canvas = Create("Canvas");
  canvas.AddComponent<RectTransform>().size = Vector2(40, 20);
  auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto t = std::make_shared<Texture2D>(2, 2);
    for (std::size_t i = 0; i < t->image().pixels.size(); i += 4) {
      auto& px = t->pixels().pixels;
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    }
    return t;
  };
  SceneObject& photo = Create("Photo", &canvas);
  photo.AddComponent<RectTransform>().size = Vector2(20, 20);
  photo.transform().SetLocalPosition(Vector3(-10, 0, 0));
  photo.AddComponent<RawImage>().texture = solid(200, 40, 40);
  SceneObject& sticker = Create("Sticker", &canvas);
  sticker.AddComponent<RectTransform>().size = Vector2(16, 8);
  sticker.transform().SetLocalEulerAngles(Vector3(0, 0, 30));
  RawImage& stickerImage = sticker.AddComponent<RawImage>();
  stickerImage.texture = solid(20, 60, 240);
  stickerImage.color = Color(1, 1, 1, 0.5f);
  booth.gameObject().AddComponent<CanvasView>().canvas = &canvas;

  engine.Step();
  Image drawn = target->image();
  renderer->Uninstall();
  engine.Step();
  const Image& headless = target->image();
  ASSERT_EQ(drawn.width, headless.width);
  ASSERT_EQ(drawn.height, headless.height);
  int worst = 0;
  for (std::size_t i = 0; i < drawn.pixels.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(drawn.pixels[i]) - int(headless.pixels[i])));
  EXPECT_LE(worst, 2) << "the largest difference from the headless picture";
  const std::uint8_t* photoPixel = At(drawn, 2, 2);
  EXPECT_NEAR(photoPixel[0], 200, 1) << "the photo is drawn";
}

}  // namespace
}  // namespace bookar::render
