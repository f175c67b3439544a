// The star drawn by its own shaders from a fixed seed, compared with a
// picture the project rendered once and keeps under tests/
// (BOOKAR_UPDATE_REFERENCES=1 writes it again). Each layer is also hidden in
// turn and must have drawn where it belongs, so a layer that draws nothing
// fails even if the reference was written without it. The update also
// writes docs/star.png.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/render/gl_renderer.h"
#include "effects/star.h"
#include "platform/services/device.h"
#include "platform/services/random.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"
#include "reference_picture.h"
#include "support/source_dir.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;
constexpr float kDistance = 6;  // camera to star centre
// Pixels per world unit at the star's distance (vertical field of view 60 degrees).
const float kPxPerUnit = kHeight / 2.0f / (kDistance * std::tan(glm::radians(30.0f)));

class StarReferenceTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    engine.services().Set<IRandom>(std::make_shared<SeededRandom>(20261224));
    RenderOptions options;
    options.shaderFolders = {::bookar::testing::SourceDir().string() + "/src/effects/shaders"};
    std::string error;
    renderer = InstallOffscreen(engine, kWidth, kHeight, error, options);
    ASSERT_TRUE(renderer) << error;
  }

  cv::Mat Picture() {
    Image img = renderer->ReadScreen();
    cv::Mat rgba(img.height, img.width, CV_8UC4, img.pixels.data()), bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
  }

  std::shared_ptr<GlRenderer> renderer;
};

struct Changed {
  int inside = 0, outside = 0;
};

// Pixels more than 8 apart in some channel, inside and outside `where`
// (offsets in world units from the star's centre on the picture, y up).
template <typename Where>
Changed CountChanged(const cv::Mat& a, const cv::Mat& b, Where where) {
  Changed c;
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      cv::Vec3b p = a.at<cv::Vec3b>(y, x), q = b.at<cv::Vec3b>(y, x);
      int d = std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
      if (d <= 8) continue;
      float u = (x + 0.5f - kWidth / 2.0f) / kPxPerUnit, v = (kHeight / 2.0f - y - 0.5f) / kPxPerUnit;
      (where(u, v) ? c.inside : c.outside) += 1;
    }
  return c;
}

TEST_F(StarReferenceTest, TheStarAndItsLayersMatchTheKeptPicture) {
  Camera& camera = Create("Camera").AddComponent<Camera>();
  camera.backgroundColor = Color(0.02f, 0.02f, 0.06f, 1);
  // A star tilted towards the camera, so the disk shows as a ring round it
  // and the jets stand up from it.
  SceneObject& sun = Create("Sun");
  sun.SetActive(false);
  sun.AddComponent<Renderer>().mesh = "Sphere";
  sun.transform().SetPosition(Vector3(0, 0, kDistance));
  sun.transform().SetRotation(math::AngleAxis(-25, math::kRight));
  auto& star = sun.AddComponent<Vorn_Star>();
  star.jets = true;
  star.jetHeight = 5;
  star.accretionDisk = true;
  star.accretionSize = 0.15f;
  star.prominenceAmount = 0;  // prominences come and go; this picture is of the lasting layers
  sun.SetActive(true);
  engine.Step();
  cv::Mat got = Picture();

  // Where each layer must draw, from the sizes the star gives it (the
  // sphere's radius 0.5, corona quads 3.16 across, the flare 2.5, jets 5
  // tall and 0.5 wide, the disk's ring out to 70 x 0.15 x 0.5 = 5.25
  // across). Hidden, it changes pixels there and nowhere else.
  auto r = [](float u, float v) { return std::hypot(u, v); };
  struct Layer {
    const char* name;
    std::function<bool(float, float)> where;
    int atLeast;
  };
  const Layer layers[] = {
      {"Corona", [&](float u, float v) { return r(u, v) < 1.6f; }, 1000},
      {"Flare", [&](float u, float v) { return r(u, v) < 1.3f; }, 60},
      {"Jets", [&](float u, float v) { return std::abs(u) < 0.3f && std::abs(v) < 2.6f; }, 100},
      {"Accretion Disk", [&](float u, float v) { return std::abs(u) < 2.9f && v > -1.9f && v < 1.0f; }, 1500},
  };
  for (const Layer& layer : layers) {
    SceneObject* o = sun.Find(layer.name);
    ASSERT_TRUE(o) << layer.name;
    o->SetActive(false);
    camera.Render();  // the same frame time, without the layer
    Changed c = CountChanged(got, Picture(), layer.where);
    o->SetActive(true);
    EXPECT_GE(c.inside, layer.atLeast) << layer.name << " draws where it belongs";
    EXPECT_EQ(c.outside, 0) << layer.name << " draws nowhere else";
  }
  // The disk shows beyond the corona on both sides, the jets above and below it.
  {
    sun.Find("Accretion Disk")->SetActive(false);
    camera.Render();
    Changed left = CountChanged(got, Picture(), [](float u, float v) { return u < -1.7f && std::abs(v) < 0.6f; });
    Changed right = CountChanged(got, Picture(), [](float u, float v) { return u > 1.7f && std::abs(v) < 0.6f; });
    sun.Find("Accretion Disk")->SetActive(true);
    EXPECT_GE(left.inside, 40);
    EXPECT_GE(right.inside, 40);
    sun.Find("Jets")->SetActive(false);
    camera.Render();
    Changed up = CountChanged(got, Picture(), [](float, float v) { return v > 1.55f; });
    Changed down = CountChanged(got, Picture(), [](float, float v) { return v < -1.55f; });
    sun.Find("Jets")->SetActive(true);
    EXPECT_GE(up.inside, 8);
    EXPECT_GE(down.inside, 4);
  }
  Renderer* surface = sun.GetComponent<Renderer>();
  surface->SetEnabled(false);
  camera.Render();
  Changed c = CountChanged(got, Picture(), [&](float u, float v) { return r(u, v) < 0.6f; });
  surface->SetEnabled(true);
  EXPECT_GE(c.inside, 150) << "the surface covers the sphere";
  EXPECT_EQ(c.outside, 0) << "the surface draws nowhere else";

  // The same picture shows the star in docs/effects.md.
  ExpectMatchesReference(got, "star.png", ::bookar::testing::SourceDir() / "docs" / "star.png");
}

}  // namespace
}  // namespace bookar::render
