// Content sits on the printed page: a frame of the sample book's camera
// video is recognised, and a page-sized quad placed at the pose the camera
// tracker reports, drawn over that frame by the AR camera, has its corners
// where the recognizer found the page's corners.
#include <cmath>
#include <cstdlib>
#include <array>
#include <filesystem>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "backends/render/gl_renderer.h"
#include "backends/tracking/camera_tracking.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/tracker_data.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/services/device.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"
#include "support/source_dir.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

namespace fs = std::filesystem;

class PageOverlayTest : public testing::EngineTest {};

TEST_F(PageOverlayTest, APageSizedQuadAtTheReportedPoseCoversTheRecognisedCorners) {
  fs::path book = ::bookar::testing::SourceDir() / "content" / "sample-book";
  std::string data = (book / "StreamingAssets" / "TrackerData" / "SampleBook.xml").string();
  tracking::TrackerData td;
  std::string error;
  ASSERT_TRUE(tracking::LoadTrackerData(data, &td, &error)) << error;
  auto db = std::make_shared<tracking::PageDatabase>();
  db->Add(td);
  db->BuildIndex();
  tracking::Recognizer recognizer(db);

  // The first frame in which the recognizer finds a page wholly in view,
  // and the corners it finds (tl, tr, br, bl).
  cv::VideoCapture video((book / "tracking" / "camera.mp4").string());
  ASSERT_TRUE(video.isOpened());
  cv::Mat frame, grey;
  tracking::Detection d;
  std::array<cv::Point2f, 4> corners;
  bool found = false;
  for (int i = 0; i < 120 && !found && video.read(frame); ++i) {
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    if (!recognizer.Detect(grey, &d)) continue;
    corners = tracking::ProjectCorners(d.h, db->Pages()[d.page].reference.size());
    found = true;
    for (auto& c : corners) found &= c.x > 8 && c.y > 8 && c.x < frame.cols - 9 && c.y < frame.rows - 9;
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(grey.cols, 640) << "recognised at its own size";
  const tracking::PageModel& page = db->Pages()[d.page];
  fs::path dir = fs::temp_directory_path() / ("bookar-overlay-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(cv::imwrite((dir / "0000.png").string(), frame));

  // The camera tracker on the same frame: its pose and its camera.
  tracking::CameraTrackingOptions options;
  options.detectOnWorker = false;
  options.trackerData = {data};
  std::shared_ptr<IArTracking> tracker = tracking::CreateCameraArTracking((dir / "%04d.png").string(), options);
  tracker->Init();
  ASSERT_TRUE(tracker->StartCamera()) << tracker->LastError();
  ASSERT_TRUE(tracker->StartTracker(kImageTracker));
  auto state = tracker->UpdateTrackingState();
  ASSERT_TRUE(state && state->result.trackable);
  EXPECT_EQ(state->result.trackable->name, page.name);
  tracker->UpdateBackgroundImage(*state);

  engine.services().Set<IArTracking>(tracker);
  auto renderer = InstallOffscreen(engine, frame.cols, frame.rows, error);
  ASSERT_TRUE(renderer) << error;
  SceneObject& cam = Create("ARCamera");
  cam.AddComponent<Camera>().nearClipPlane = 0.01f;
  cam.AddComponent<CameraBackgroundBehaviour>();
  // The page's object at the pose, as its target behaviour places it; the
  // quad spans the page in the page's own x-z plane.
  SceneObject& target = Create("Page");
  target.AddComponent<ImageTargetBehaviour>().OnTrackSuccess("", page.name, state->result.trackable->pose);
  SceneObject& quad = CreateQuad("Sheet", &target);
  quad.transform().SetLocalRotation(glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0)));
  quad.transform().SetLocalScale(Vector3(static_cast<float>(page.widthM), static_cast<float>(page.heightM), 1));
  auto magenta = std::make_shared<Material>("Unlit/Color");
  magenta->SetColor(Color(1, 0, 1, 1));
  quad.GetComponent<Renderer>()->SetSharedMaterial(magenta);
  engine.Step();
  Image img = renderer->ReadScreen();

  // The drawn quad's edges: its border pixels (covered, with an uncovered
  // neighbour) near each recognised edge, fitted with a line moved out by
  // half a pixel (border pixel centres lie inside the edge); the corners
  // are where neighbouring lines meet.
  auto covered = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return p[0] > 250 && p[1] < 5 && p[2] > 250;
  };
  cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
  struct Line {
    cv::Point2d point, dir;
  };
  Line lines[4];
  for (int e = 0; e < 4; ++e) {
    cv::Point2d a = corners[e], b = corners[(e + 1) % 4];
    cv::Point2d along = (b - a) * (1.0 / cv::norm(b - a)), normal(along.y, -along.x);
    if (normal.dot(cv::Point2d(centre) - a) > 0) normal = -normal;  // outwards
    std::vector<cv::Point2d> pts;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        if (!covered(x, y) || (covered(x - 1, y) && covered(x + 1, y) && covered(x, y - 1) && covered(x, y + 1)))
          continue;
        cv::Point2d p(x, y);
        double t = (p - a).dot(along), off = (p - a).dot(normal);
        if (std::abs(off) < 3 && t > 8 && t < cv::norm(b - a) - 8) pts.push_back(p);
      }
    ASSERT_GT(pts.size(), 20u) << "edge " << e << " is drawn near where it was recognised";
    cv::Point2d mean(0, 0);
    for (auto& p : pts) mean += p;
    mean *= 1.0 / pts.size();
    double sxx = 0, sxy = 0, syy = 0;
    for (auto& p : pts) {
      cv::Point2d q = p - mean;
      sxx += q.x * q.x, sxy += q.x * q.y, syy += q.y * q.y;
    }
    double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    cv::Point2d dir(std::cos(angle), std::sin(angle));
    lines[e] = {mean + normal * 0.5, dir};
  }
  for (int c = 0; c < 4; ++c) {
    const Line& l1 = lines[(c + 3) % 4];  // the edge that ends at corner c
    const Line& l2 = lines[c];            // the edge that starts there
    double den = l1.dir.x * l2.dir.y - l1.dir.y * l2.dir.x;
    ASSERT_GT(std::abs(den), 0.1);
    cv::Point2d w = l2.point - l1.point;
    double t = (w.x * l2.dir.y - w.y * l2.dir.x) / den;
    cv::Point2d drawn = l1.point + l1.dir * t;
    EXPECT_LE(cv::norm(drawn - cv::Point2d(corners[c])), 1.0)
        << "corner " << c << " drawn at " << drawn << ", recognised at " << corners[c];
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bookar::render
