// Recognition of known views, no page where there is none, and the pose in
// the engine's conventions.
#include <memory>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/pose.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/tracker_data.h"
#include "tracking_fixture.h"

namespace bookar::tracking {
namespace {

using testing::Book;
using testing::ViewOf;

std::shared_ptr<const PageDatabase> Database() {
  static std::shared_ptr<const PageDatabase> db = [] {
    TrackerData data;
    std::string error;
    EXPECT_TRUE(LoadTrackerData(Book().xml, &data, &error)) << error;
    auto d = std::make_shared<PageDatabase>();
    d->Add(data);
    d->BuildIndex();
    return std::shared_ptr<const PageDatabase>(d);
  }();
  return db;
}

// Corners of the detected page, in page-image pixels mapped to the frame.
std::array<cv::Point2f, 4> DetectedCorners(const Detection& d, int page) {
  double scale = static_cast<double>(Book().pages[page].cols) / Database()->Pages()[page].reference.cols;
  return ProjectCorners(RescalePage(d.h, scale), Book().pages[page].size());
}

TEST(Recognition, FindsTheRightPageWhereItIs) {
  struct View {
    int page;
    double tilt, direction, roll, width;
  };
  // The last two are small (about 60 px wide): they need the frame's
  // upsampled first pyramid level.
  const View views[] = {{0, 0, 0, 0, 0.5},       {1, 0, 0, 200, 0.35},   {0, 40, 30, 70, 0.45},
                        {1, 55, 250, 300, 0.55}, {0, 10, 120, 30, 0.12}, {1, 20, 40, 160, 0.13}};
  Recognizer recognizer(Database());
  for (const View& v : views) {
    SCOPED_TRACE(::testing::Message() << "page " << v.page + 1 << " tilt " << v.tilt << " roll " << v.roll);
    ViewParams p;
    p.tiltDeg = v.tilt;
    p.tiltDirectionDeg = v.direction;
    p.rollDeg = v.roll;
    p.widthFraction = v.width;
    cv::Matx33d h = ViewHomography(Book().pages[v.page].size(), {640, 480}, p);
    Detection d;
    DetectionTrace trace;
    ASSERT_TRUE(recognizer.Detect(ViewOf(v.page, h), &d, &trace));
    EXPECT_EQ(d.page, v.page);
    EXPECT_LT(CornerError(DetectedCorners(d, v.page), ProjectCorners(h, Book().pages[v.page].size())), 1.5);
    // The votes found the page where it is, not just by name.
    cv::Size size = Book().pages[v.page].size();
    cv::Point2f centre = Project(h, cv::Point2f(size.width / 2.f, size.height / 2.f));
    ASSERT_FALSE(trace.candidates.empty());
    EXPECT_EQ(trace.candidates[0].page, v.page);
    EXPECT_LT(cv::norm(trace.candidates[0].centre - centre), 0.2 * v.width * 640) << trace.candidates[0].centre;
  }
}

// A small page on a textured background: the background takes most of the
// frame's keypoints, and only the second look at where the votes put the
// page, enlarged, finds it.
TEST(Recognition, SmallPageOnATexturedBackground) {
  struct Case {
    int texture;  // width of the random texture blown up to the frame
    double width;
    int page;
  };
  for (const Case& c : {Case{40, 0.09, 0}, Case{160, 0.12, 1}}) {
    SCOPED_TRACE(::testing::Message() << "texture " << c.texture << " width " << c.width);
    cv::Mat texture(c.texture * 3 / 4, c.texture, CV_8UC1), busy, frame, grey;
    cv::RNG rng(5);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 255);
    cv::resize(texture, busy, cv::Size(640, 480), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(busy, frame, cv::COLOR_GRAY2BGR);
    ViewParams p;
    p.tiltDeg = 15;
    p.rollDeg = 20;
    p.widthFraction = c.width;
    p.centre = {0.6, 0.4};
    const cv::Matx33d h = ViewHomography(Book().pages[c.page].size(), frame.size(), p);
    RenderPage(Book().pages[c.page], h, frame);
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);

    DetectionSettings once;
    once.focusTries = 0;
    Detection d;
    EXPECT_FALSE(Recognizer(Database(), once).Detect(grey, &d));
    ASSERT_TRUE(Recognizer(Database()).Detect(grey, &d));
    EXPECT_EQ(d.page, c.page);
    EXPECT_LT(CornerError(DetectedCorners(d, c.page), ProjectCorners(h, Book().pages[c.page].size())), 1.5);
  }
}

// A page seen at 75 degrees meets few descriptors of any training view; the
// look through its best vote's training view, the frame warped back to the
// page's plane, finds it.
TEST(Recognition, SteepViewThroughItsTrainingView) {
  struct Case {
    int page;
    double direction, width;
  };
  for (const Case& c : {Case{0, 225, 0.5}, Case{1, 315, 0.5}}) {
    SCOPED_TRACE(::testing::Message() << "page " << c.page + 1 << " direction " << c.direction);
    ViewParams p;
    p.tiltDeg = 75;
    p.tiltDirectionDeg = c.direction;
    p.rollDeg = c.direction * 0.7 + 10;
    p.widthFraction = c.width;
    const cv::Matx33d h = ViewHomography(Book().pages[c.page].size(), {640, 480}, p);
    const cv::Mat frame = ViewOf(c.page, h);
    DetectionSettings direct;
    direct.rectifyTries = 0;
    Detection d;
    EXPECT_FALSE(Recognizer(Database(), direct).Detect(frame, &d) && d.page == c.page);
    ASSERT_TRUE(Recognizer(Database()).Detect(frame, &d));
    EXPECT_EQ(d.page, c.page);
    EXPECT_LT(CornerError(DetectedCorners(d, c.page), ProjectCorners(h, Book().pages[c.page].size())), 1.5);
  }
}

TEST(Recognition, NoPageInAFrameWithoutOne) {
  Recognizer recognizer(Database());
  cv::Mat texture(60, 80, CV_8UC1);
  cv::RNG rng(5);
  rng.fill(texture, cv::RNG::UNIFORM, 0, 255);
  cv::Mat frame;
  cv::resize(texture, frame, cv::Size(640, 480), 0, 0, cv::INTER_CUBIC);
  cv::rectangle(frame, cv::Rect(200, 100, 240, 300), cv::Scalar(230), cv::FILLED);
  cv::putText(frame, "not a page of this book", cv::Point(210, 250), cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(20), 2);
  Detection d;
  EXPECT_FALSE(recognizer.Detect(frame, &d));
  EXPECT_FALSE(recognizer.Detect(cv::Mat(480, 640, CV_8UC1, cv::Scalar(128)), &d));
}

// Alignment from a start a few pixels off, in the frame and in the page's
// region resampled, places the page to a fraction of a pixel. (The fixture's
// reference has an odd width, so a pyramid level is not exactly half the
// level above: scaling by the sides' ratio put half-resolution corners half a
// pixel off.)
TEST(Alignment, PlacesThePageAtEveryResolution) {
  struct Case {
    double scale, width, maxError;
  };
  const Case cases[] = {{1, 0.45, 0.12}, {0.5, 0.6, 0.3}, {2, 0.15, 0.1}};
  const PageModel& page = Database()->Pages()[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale);
    ViewParams p;
    p.tiltDeg = 30;
    p.tiltDirectionDeg = 70;
    p.rollDeg = 20;
    p.widthFraction = c.width;
    cv::Matx33d truth = ViewHomography(Book().pages[0].size(), {640, 480}, p);
    cv::Mat frame = ViewOf(0, truth);
    // Reference pixels -> page image pixels: the reference is the image resized to whole pixels.
    cv::Matx33d toImage(static_cast<double>(Book().pages[0].cols) / page.reference.cols, 0, 0, 0,
                        static_cast<double>(Book().pages[0].rows) / page.reference.rows, 0, 0, 0, 1);
    cv::Matx33d exact = truth * toImage;
    cv::Matx33d h = cv::Matx33d(1, 0, 2, 0, 1, -1.5, 0, 0, 1) * exact;
    AlignResult r;
    ASSERT_TRUE(c.scale == 1 ? AlignPage(page, frame, &h, &r, false)
                             : AlignPageScaled(page, frame, c.scale, &h, &r, false));
    EXPECT_LT(CornerError(ProjectCorners(h, page.reference.size()), ProjectCorners(exact, page.reference.size())),
              c.maxError);
  }
}

// Pixel of a point given in camera coordinates of the engine (y up).
cv::Point2f ToPixel(const CameraModel& cam, const glm::vec4& p) {
  return {static_cast<float>(cam.k(0, 0) * p.x / p.z + cam.k(0, 2)),
          static_cast<float>(cam.k(1, 2) - cam.k(1, 1) * p.y / p.z)};
}

TEST(Pose, HeadOnPageAtAKnownDistance) {
  // A 0.2 m wide page, 200 px wide in a 640 px frame with a 60 degree field
  // of view: f = 320 / tan(30) = 554.26 px, so the distance is f * 0.2 / 200.
  CameraModel cam = CameraFromFov({640, 480}, 60);
  const cv::Size ref(400, 600);
  const double f = cam.k(0, 0), width = 0.2, height = 0.3, d = f * width / 200;
  cv::Matx33d h(0.5, 0, cam.k(0, 2) - 100, 0, 0.5, cam.k(1, 2) - 150, 0, 0, 1);
  glm::mat4 pose = PoseFromHomography(h, ref, width, height, cam);
  EXPECT_NEAR(pose[3].x, 0, 1e-4);
  EXPECT_NEAR(pose[3].y, 0, 1e-4);
  EXPECT_NEAR(pose[3].z, d, 1e-4);
  // +x to the right, +y (out of the print) towards the camera, +z (top edge) up.
  const glm::vec3 expected[3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(pose[c][r], expected[c][r], 1e-4) << "column " << c << " row " << r;
}

TEST(Pose, ReprojectsTheCornersOfATiltedPage) {
  CameraModel cam = CameraFromFov({640, 480}, 60);
  const cv::Size ref(420, 594);
  ViewParams p;
  p.tiltDeg = 50;
  p.tiltDirectionDeg = 20;
  p.rollDeg = 35;
  p.widthFraction = 0.5;
  p.centre = {0.4, 0.6};
  cv::Matx33d h = ViewHomography(ref, {640, 480}, p);
  const double w = 0.21, hgt = 0.21 * 594 / 420;
  glm::mat4 pose = PoseFromHomography(h, ref, w, hgt, cam);
  // Page corners in the page's frame: top-left is (-w/2, 0, +h/2).
  const glm::vec4 corners[4] = {{-w / 2, 0, hgt / 2, 1}, {w / 2, 0, hgt / 2, 1}, {w / 2, 0, -hgt / 2, 1}, {-w / 2, 0, -hgt / 2, 1}};
  auto want = ProjectCorners(h, ref);
  for (int i = 0; i < 4; ++i) {
    glm::vec4 c = pose * corners[i];
    EXPECT_GT(c.z, 0);
    cv::Point2f px = ToPixel(cam, c);
    EXPECT_NEAR(px.x, want[i].x, 0.05);
    EXPECT_NEAR(px.y, want[i].y, 0.05);
  }
  // A proper rotation: the engine's frames are both left-handed.
  glm::mat3 r(pose);
  EXPECT_NEAR(glm::determinant(r), 1, 1e-4);
}

}  // namespace
}  // namespace bookar::tracking
