// The OpenGL renderer drawing small offscreen pictures: cameras, viewports,
// clear flags, culling masks, materials, textures, render textures, the UI
// canvas, the fade and the AR camera's background and projection.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "backends/render/shaders.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/ar_tracking.h"
#include "platform/services/device.h"
#include "platform/services/material.h"
#include "platform/services/particles.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"
#include "support/still_tracking.h"
#include "support/source_dir.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

constexpr int kW = 64, kH = 48;

struct Rgba {
  int r, g, b, a;
};

using PictureTracking = testing::StillTracking;  // shows a picture, knows its camera

Image Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return img;
}

class RenderTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    std::string error;
    renderer = InstallOffscreen(engine, kW, kH, error);
    ASSERT_TRUE(renderer) << error;
  }

  Camera& AddCamera(const std::string& name, const Color& background) {
    SceneObject& o = Create(name);
    Camera& c = o.AddComponent<Camera>();
    c.backgroundColor = background;
    return c;
  }

  SceneObject& AddQuad(const std::string& name, const Vector3& position, const std::string& shader, const Color& color) {
    SceneObject& q = CreateQuad(name);
    q.transform().SetPosition(position);
    auto m = std::make_shared<Material>(shader);
    m->SetColor(color);
    q.GetComponent<Renderer>()->SetSharedMaterial(m);
    return q;
  }

  Image Frame() {
    engine.Step();
    return renderer->ReadScreen();
  }

  // x from the left, y from the top.
  static Rgba At(const Image& img, int x, int y) {
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  static void ExpectNear(Rgba got, Rgba want, int tolerance, const std::string& where) {
    EXPECT_LE(std::abs(got.r - want.r), tolerance) << where << ": r " << got.r << " want " << want.r;
    EXPECT_LE(std::abs(got.g - want.g), tolerance) << where << ": g " << got.g << " want " << want.g;
    EXPECT_LE(std::abs(got.b - want.b), tolerance) << where << ": b " << got.b << " want " << want.b;
  }
  // Columns [x0, x1) and rows [y0, y1) that differ from `background`.
  static bool Extent(const Image& img, Rgba background, int& x0, int& y0, int& x1, int& y1) {
    x0 = img.width, y0 = img.height, x1 = 0, y1 = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        Rgba p = At(img, x, y);
        if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) < 24) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
    return x1 > x0;
  }

  std::shared_ptr<GlRenderer> renderer;
};

TEST_F(RenderTest, ViewportsClearOnlyTheirRectangleInDepthOrder) {
  Camera& left = AddCamera("Left", Color(1, 0, 0, 1));
  left.rect = Vector4(0, 0, 0.5f, 1);
  Camera& right = AddCamera("Right", Color(0, 0, 1, 1));
  right.rect = Vector4(0.5f, 0, 0.5f, 1);
  // Drawn last (highest depth) and clearing nothing: the halves stay.
  Camera& over = AddCamera("Over", Color(0, 1, 0, 1));
  over.depth = 5;
  over.clearFlags = CameraClearFlags::Nothing;
  Image img = Frame();
  ExpectNear(At(img, 0, 0), {255, 0, 0, 255}, 1, "left edge");
  ExpectNear(At(img, kW / 2 - 1, kH - 1), {255, 0, 0, 255}, 1, "left half's last column");
  ExpectNear(At(img, kW / 2, 0), {0, 0, 255, 255}, 1, "right half's first column");
  ExpectNear(At(img, kW - 1, kH - 1), {0, 0, 255, 255}, 1, "right edge");
  over.clearFlags = CameraClearFlags::SolidColor;
  ExpectNear(At(Frame(), kW / 2, kH / 2), {0, 255, 0, 255}, 1, "a camera of higher depth clears over the others");
}

TEST_F(RenderTest, PerspectiveCameraDrawsLayersInItsCullingMaskOnly) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  SceneObject& quad = AddQuad("Quad", Vector3(0, 0, 2), "Unlit/Color", Color(0, 1, 0, 1));
  Image img = Frame();
  ExpectNear(At(img, kW / 2, kH / 2), {0, 255, 0, 255}, 1, "quad in front");
  ExpectNear(At(img, 0, 0), {0, 0, 0, 255}, 1, "background at the corner");
  // 60 degrees vertically at distance 2: the unit quad spans 1 / (2 tan 30) of the height.
  int x0, y0, x1, y1;
  ASSERT_TRUE(Extent(img, {0, 0, 0, 255}, x0, y0, x1, y1));
  double want = kH / (2 * 2 * std::tan(30 * 3.14159265 / 180));
  EXPECT_NEAR(y1 - y0, want, 1.5);
  EXPECT_NEAR(x1 - x0, want, 1.5);

  quad.SetLayer(8);
  engine.scenes().FindComponent<Camera>()->cullingMask = ~(1 << 8);
  ExpectNear(At(Frame(), kW / 2, kH / 2), {0, 0, 0, 255}, 1, "layer 8 culled");
}

TEST_F(RenderTest, OrthographicCameraMapsItsSizeToHalfTheHeight) {
  Camera& cam = AddCamera("Cam", Color(0, 0, 0, 1));
  cam.orthographic = true;
  cam.orthographicSize = 2;  // 4 units from the bottom to the top
  SceneObject& q = AddQuad("Quad", Vector3(1, 0, 5), "Unlit/Color", Color(1, 1, 1, 1));
  q.transform().SetLocalScale(Vector3(2, 2, 1));
  int x0, y0, x1, y1;
  ASSERT_TRUE(Extent(Frame(), {0, 0, 0, 255}, x0, y0, x1, y1));
  EXPECT_EQ(y1 - y0, kH / 2);
  EXPECT_EQ(x1 - x0, kH / 2);
  EXPECT_EQ(x0, kW / 2);  // centred one unit (12 px) right of the middle
  EXPECT_EQ(y0, kH / 4);
}

TEST_F(RenderTest, LitMaterialTakesTheLightAndAmbient) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  AddQuad("Quad", Vector3(0, 0, 2), "Lit", Color(1, 0.5f, 0.5f, 1));
  SceneObject& sun = Create("Sun");
  Light& light = sun.AddComponent<Light>();
  light.intensity = 0.5f;  // shining along +z, onto the quad's face (its normal is -z)
  ExpectNear(At(Frame(), kW / 2, kH / 2), {217, 108, 108, 255}, 2, "ambient 0.35 + light 0.5");
  sun.transform().SetRotation(math::Euler(0, 180, 0));  // from behind
  ExpectNear(At(Frame(), kW / 2, kH / 2), {89, 45, 45, 255}, 2, "ambient only");
}

TEST_F(RenderTest, TransparentAndAdditiveBlendOverWhatIsBehind) {
  AddCamera("Cam", Color(0.2f, 0.2f, 0.2f, 1));
  SceneObject& glass = AddQuad("Glass", Vector3(-0.3f, 0, 2), "Unlit/Transparent", Color(1, 0, 0, 0.5f));
  AddQuad("Glow", Vector3(0.3f, 0, 2), "Unlit/Additive", Color(0, 0, 1, 1));
  glass.transform().SetLocalScale(Vector3(0.5f, 0.5f, 1));
  Image img = Frame();
  ExpectNear(At(img, kW / 2 - 8, kH / 2), {153, 26, 26, 255}, 2, "half red over grey");
  ExpectNear(At(img, kW / 2 + 8, kH / 2), {51, 51, 255, 255}, 2, "blue added to grey");
}

TEST_F(RenderTest, TexturesKeepTheirTopRowAtTheTopAndFollowPixelChanges) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  SceneObject& q = AddQuad("Quad", Vector3(0, 0, 1), "Unlit/Texture", Color::White());
  q.transform().SetLocalScale(Vector3(1.2f, 1.2f, 1));  // about 50 px: each texel some 25 px
  auto tex = std::make_shared<Texture2D>(2, 2);
  Image& px = tex->pixels();
  const std::uint8_t quadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int i = 0; i < 4; ++i) std::copy(quadrants[i], quadrants[i] + 4, &px.pixels[i * 4]);
  q.GetComponent<Renderer>()->sharedMaterial()->SetMainTexture(tex);
  Image img = Frame();
  // A quad faces -z: seen from the camera its uv runs left to right, bottom to
  // top. (Linear filtering blends a little of the neighbours in.)
  ExpectNear(At(img, kW / 2 - 12, kH / 2 - 12), {255, 0, 0, 255}, 24, "top left");
  ExpectNear(At(img, kW / 2 + 12, kH / 2 - 12), {0, 255, 0, 255}, 24, "top right");
  ExpectNear(At(img, kW / 2 - 12, kH / 2 + 12), {0, 0, 255, 255}, 24, "bottom left");
  tex->pixels().pixels[0] = 0;
  ExpectNear(At(Frame(), kW / 2 - 12, kH / 2 - 12), {0, 0, 0, 255}, 24, "written pixels are uploaded again");
}

TEST_F(RenderTest, RenderTexturesAreDrawnFirstAndReadBackAndShown) {
  auto target = std::make_shared<RenderTexture>(16, 16);
  target->name = "View";
  Camera& cam = AddCamera("Offscreen", Color(1, 1, 0, 1));
  cam.targetTexture = target;
  cam.depth = 10;  // still drawn before the screen
  AddCamera("Main", Color(0, 0, 0, 1));
  SceneObject& ui = Create("Shown");
  RectTransform& rt = ui.AddComponent<RectTransform>();
  rt.size = Vector2(20, 20);
  ui.AddComponent<RawImage>().texture = target;
  Image img = Frame();
  ExpectNear(At(img, kW / 2, kH / 2), {255, 255, 0, 255}, 1, "the render texture on a raw image");
  ExpectNear(At(img, 2, 2), {0, 0, 0, 255}, 1, "outside the image");
  const Image& read = target->image();
  ASSERT_EQ(read.width, 16);
  ExpectNear(At(read, 8, 8), {255, 255, 0, 255}, 1, "read back");
  EXPECT_EQ(target->drawCount(), 1u);
}

TEST_F(RenderTest, FadeAtHalfAlphaHalvesTheColourBehindIt) {
  AddCamera("Cam", Color(0.8f, 0.4f, 1.0f, 1));
  SceneObject& fade = Create("Fade");
  RectTransform& rt = fade.AddComponent<RectTransform>();
  rt.anchorMin = Vector2(0, 0);
  rt.anchorMax = Vector2(1, 1);
  rt.size = Vector2(0, 0);
  fade.AddComponent<UIImage>().color = Color(0, 0, 0, 0.5f);
  Image img = Frame();
  for (auto [x, y] : {std::pair{0, 0}, std::pair{kW - 1, kH - 1}, std::pair{kW / 2, kH / 2}})
    ExpectNear(At(img, x, y), {102, 51, 128, 255}, 2, "faded pixel");
}

TEST_F(RenderTest, ImageFillShowsAShareOfATurnClockwiseFromTheTop) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  SceneObject& ring = Create("Ring");
  ring.AddComponent<RectTransform>().size = Vector2(40, 40);
  UIImage& img = ring.AddComponent<UIImage>();
  img.color = Color::White();
  img.fillAmount = 0.25f;
  Image pic = Frame();
  ExpectNear(At(pic, kW / 2 + 10, kH / 2 - 10), {255, 255, 255, 255}, 1, "top right quarter");
  ExpectNear(At(pic, kW / 2 - 10, kH / 2 - 10), {0, 0, 0, 255}, 1, "top left");
  ExpectNear(At(pic, kW / 2 + 10, kH / 2 + 10), {0, 0, 0, 255}, 1, "bottom right");
  img.fillAmount = 0;
  int x0, y0, x1, y1;
  EXPECT_FALSE(Extent(Frame(), {0, 0, 0, 255}, x0, y0, x1, y1)) << "an empty fill draws nothing";
}

TEST_F(RenderTest, TextLabelsDrawInsideTheirRectangleOnly) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  SceneObject& label = Create("Label");
  RectTransform& rt = label.AddComponent<RectTransform>();
  rt.size = Vector2(40, 20);
  label.transform().SetLocalPosition(Vector3(-5, 4, 0));  // rectangle x 7..47, y 10..30 from the top
  Text& text = label.AddComponent<Text>();
  text.text = "Hello, page! A line too long to fit wraps and is cut";
  text.fontSize = 12;
  text.color = Color(1, 1, 0, 1);
  Image img = Frame();
  int inside = 0, outside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Rgba p = At(img, x, y);
      bool lit = p.r + p.g + p.b > 30;
      bool in = x >= 7 && x < 47 && y >= 10 && y < 30;
      (in ? inside : outside) += lit;
      if (lit) { EXPECT_LE(p.b, p.r / 4) << "yellow at " << x << "," << y; }
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  text.text = "";
  int x0, y0, x1, y1;
  EXPECT_FALSE(Extent(Frame(), {0, 0, 0, 255}, x0, y0, x1, y1)) << "an empty label draws nothing";
}

// A button without a picture is a coloured rectangle under its label, greyed
// while it cannot be pressed; an input field is a bordered white box with its
// text in dark grey, a password field's text shown as dots.
TEST_F(RenderTest, ButtonsAndInputFieldsDrawTheirBoxesUnderTheirText) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  SceneObject& b = Create("Button");
  b.AddComponent<RectTransform>().size = Vector2(30, 10);
  b.transform().SetLocalPosition(Vector3(0, 14, 0));  // x 17..47, y 5..15 from the top
  Button& button = b.AddComponent<Button>();
  SceneObject& f = Create("Field");
  f.AddComponent<RectTransform>().size = Vector2(40, 16);
  f.transform().SetLocalPosition(Vector3(0, -8, 0));  // x 12..52, y 24..40 from the top
  InputField& field = f.AddComponent<InputField>();
  Image img = Frame();
  Rgba pressable = At(img, 18, 6);
  EXPECT_GT(pressable.b, pressable.r + 60) << "a button is a blue rectangle";
  ExpectNear(At(img, 16, 6), {0, 0, 0, 255}, 1, "left of the button");
  ExpectNear(At(img, 12, 32), {140, 140, 140, 255}, 2, "the field's border");
  ExpectNear(At(img, 14, 32), {255, 255, 255, 255}, 1, "an empty field");
  ExpectNear(At(img, 11, 32), {0, 0, 0, 255}, 1, "left of the field");
  button.interactable = false;
  field.text = "secret";
  img = Frame();
  Rgba greyed = At(img, 18, 6);
  EXPECT_LT(std::abs(greyed.r - greyed.b), 8) << "a button that cannot be pressed is grey";
  auto darkPixels = [&](const Image& pic) {
    int n = 0;
    for (int y = 25; y < 39; ++y)
      for (int x = 13; x < 51; ++x) n += At(pic, x, y).r < 128;
    return n;
  };
  int plain = darkPixels(img);
  EXPECT_GT(plain, 15) << "the field's text";
  field.contentType = InputField::ContentType::Password;
  Image hidden = Frame();
  EXPECT_GT(darkPixels(hidden), 10) << "a dot for each character";
  int same = 0;
  for (int y = 25; y < 39; ++y)
    for (int x = 13; x < 51; ++x) same += (At(hidden, x, y).r < 128) == (At(img, x, y).r < 128);
  EXPECT_LT(same, 38 * 14 - 10) << "the password itself is not drawn";
}

// Particles are round dots facing the camera from wherever it looks, in the
// start colour; cleared, they are gone.
TEST_F(RenderTest, ParticlesAreCameraFacingDotsOfTheirStartColour) {
  Camera& cam = AddCamera("Cam", Color(0, 0, 0, 1));
  SceneObject& o = Create("Sparks");
  o.transform().SetPosition(Vector3(0, 0, 1));
  ParticleSystem& ps = o.AddComponent<ParticleSystem>();
  ps.main.startSpeed = 0;
  ps.emission.rateOverTime = 1;  // one particle in the first second
  ps.main.startSizeMultiplier = 0.4f;
  ps.main.startColor = Color(1, 0.5f, 0, 1);
  ps.shape.radius = 0;  // every particle at the centre: one dot
  engine.RunFrames(3);
  for (float turn : {0.0f, 40.0f}) {
    // The camera at 1 m from the dot, turned about it.
    Quaternion q = math::Euler(0, turn, 0);
    cam.transform().SetRotation(q);
    cam.transform().SetPosition(Vector3(0, 0, 1) - q * Vector3(0, 0, 1));
    Image img = Frame();
    std::string where = "turned " + std::to_string(turn);
    ExpectNear(At(img, kW / 2, kH / 2), {255, 128, 0, 255}, 12, where + ": the dot's centre");
    int x0, y0, x1, y1;
    ASSERT_TRUE(Extent(img, {0, 0, 0, 255}, x0, y0, x1, y1)) << where;
    EXPECT_NEAR(x1 - x0, y1 - y0, 1) << where << ": round, facing the camera";
    EXPECT_GT(x1 - x0, 6) << where;
    EXPECT_LT(x1 - x0, 20) << where;
    ExpectNear(At(img, x0, y0), {0, 0, 0, 255}, 24, where + ": soft corners");
  }
  ps.Stop(true, ParticleStopBehavior::StopEmittingAndClear);
  int x0, y0, x1, y1;
  EXPECT_FALSE(Extent(Frame(), {0, 0, 0, 255}, x0, y0, x1, y1)) << "cleared particles are not drawn";
}

// A video player's picture is a texture whose pixels are written for each
// decoded frame: every frame's picture is shown, also through a material, and
// a clip of another size takes its place.
TEST_F(RenderTest, VideoTexturesShowEachNewFrame) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  auto video = std::make_shared<Texture2D>(Solid(8, 6, 0, 0, 0));
  SceneObject& screen = Create("Screen");
  screen.AddComponent<RectTransform>().size = Vector2(20, 20);
  screen.transform().SetLocalPosition(Vector3(-16, 0, 0));
  screen.AddComponent<RawImage>().texture = video;
  SceneObject& q = AddQuad("Quad", Vector3(0.3f, 0, 1), "Unlit/Texture", Color::White());
  q.transform().SetLocalScale(Vector3(0.3f, 0.3f, 1));
  q.GetComponent<Renderer>()->sharedMaterial()->SetMainTexture(video);
  const std::uint8_t frames[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (const auto& rgb : frames) {
    Image& px = video->pixels();
    for (std::size_t i = 0; i < px.pixels.size(); i += 3) std::copy(rgb, rgb + 3, &px.pixels[i]);
    Image img = Frame();
    Rgba want{rgb[0], rgb[1], rgb[2], 255};
    ExpectNear(At(img, kW / 2 - 16, kH / 2), want, 1, "on the raw image");
    ExpectNear(At(img, kW / 2 + 11, kH / 2), want, 1, "on the quad");
  }
  ExpectNear(At(Frame(), kW / 2 - 16, kH / 2), {0, 0, 255, 255}, 1, "no new frame: the last one stays");
  video->pixels() = Solid(4, 4, 255, 255, 0);
  ExpectNear(At(Frame(), kW / 2 - 16, kH / 2), {255, 255, 0, 255}, 1, "another clip's size");
}

// The AR camera: the camera picture behind the scene, and the tracker's
// camera as projection, so that a point lands on the pixel the tracker saw it at.
TEST_F(RenderTest, ArCameraDrawsTheFrameBehindAndProjectsThroughTheIntrinsics) {
  auto tracking = std::make_shared<PictureTracking>();
  tracking->background = Solid(80, 60, 0, 0, 255);
  // Off-centre principal point and unequal focal lengths, on a frame of
  // another size than the screen (64 x 48 covers 80 x 60 at 0.8).
  tracking->intrinsics = CameraIntrinsics{70, 75, 43.5, 27.5, 80, 60};
  engine.services().Set<IArTracking>(tracking);
  Camera& cam = AddCamera("ARCamera", Color(0, 0, 0, 1));
  cam.nearClipPlane = 0.01f;
  cam.gameObject().AddComponent<CameraBackgroundBehaviour>();
  // A small page-coloured square whose corners the tracker would see at known pixels.
  SceneObject& q = AddQuad("Page", Vector3(0.1f, -0.05f, 0.5f), "Unlit/Color", Color(1, 1, 1, 1));
  q.transform().SetLocalScale(Vector3(0.2f, 0.2f, 1));
  Image img = Frame();
  ExpectNear(At(img, 1, 1), {0, 0, 255, 255}, 1, "the camera picture behind");
  auto project = [&](double X, double Y, double Z, double& sx, double& sy) {
    double u = 70 * X / Z + 43.5, v = -75 * Y / Z + 27.5;  // tracker pixels, y down
    sx = (u + 0.5) * 0.8, sy = (v + 0.5) * 0.8;           // screen pixel edges from the top left
  };
  double ax, ay, bx, by;
  project(0.0, 0.05, 0.5, ax, ay);
  project(0.2, -0.15, 0.5, bx, by);
  int x0, y0, x1, y1;
  ASSERT_TRUE(Extent(img, {0, 0, 255, 255}, x0, y0, x1, y1));
  EXPECT_NEAR(x0, ax, 1);
  EXPECT_NEAR(x1, bx, 1);
  EXPECT_NEAR(y0, ay, 1);
  EXPECT_NEAR(y1, by, 1);
}

TEST_F(RenderTest, UnknownShadersAndMeshesAreReportedOnce) {
  AddCamera("Cam", Color(0, 0, 0, 1));
  AddQuad("Odd", Vector3(0, 0, 2), "No/Such", Color(1, 0, 0, 1));
  CreateQuad("Shape").GetComponent<Renderer>()->mesh = "Teapot";
  Frame();
  Frame();
  EXPECT_EQ(log.Count("Renderer: no shader named \"No/Such\"; drawn as \"Lit\""), 1);
  EXPECT_EQ(log.Count("Renderer: no mesh named \"Teapot\"; not drawn"), 1);
}

TEST_F(RenderTest, UninstalledTheCamerasDrawHeadlessAgain) {
  auto target = std::make_shared<RenderTexture>(4, 4);
  Camera& cam = AddCamera("Offscreen", Color(0, 1, 0, 1));
  cam.targetTexture = target;
  renderer->Uninstall();
  engine.Step();
  EXPECT_EQ(target->drawCount(), 1u);
  ExpectNear(At(target->image(), 1, 1), {0, 255, 0, 255}, 1, "headless clear");
}

// The star's shaders build through the renderer's folder loader, bind their
// properties by name and draw additively.
TEST(RenderShaders, TheStarShadersLinkAndTheirLayersAdd) {
  std::string dir = ::bookar::testing::SourceDir().string() + "/src/effects/shaders";
  std::map<std::string, ShaderSource> shaders;
  std::string error;
  ASSERT_TRUE(LoadShaderFolder(dir, shaders, error)) << error;
  std::string ctxError;
  auto renderer = GlRenderer::CreateOffscreen({{}, {dir}, {}, {}}, ctxError);  // a context for the builds
  ASSERT_TRUE(renderer) << ctxError;
  for (auto& [name, source] : shaders) {
    auto program = Program::Build(name, source, error);
    ASSERT_TRUE(program) << error;
    EXPECT_EQ(program->blend(), name == "Star/Surface" ? Blend::Opaque : Blend::Additive) << name;
    bool color = false;
    for (auto& u : program->uniforms()) color |= u.name == "_Color";
    EXPECT_TRUE(color) << name << " binds _Color";
  }
  std::map<std::string, ShaderSource> none;
  EXPECT_FALSE(LoadShaderFolder("/nonexistent", none, error));
  EXPECT_EQ(error, "cannot read /nonexistent/shaders.json");
}

}  // namespace
}  // namespace bookar::render
