// The real capture: a camera video of a coloured-in sample page, the
// recognizer's rectified page, and the capture camera's texture holding the
// colours of the page region it frames.
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/camera_tracking.h"
#include "backends/tracking/frame_source.h"
#include "backends/tracking/geometry.h"
#include "capture_fixture.h"
#include "platform/ar_sdk/ar_components.h"

namespace bookar::testing {
namespace {

std::string SampleBook() {
  const char* src = std::getenv("BOOKAR_SOURCE_DIR");
  return std::string(src ? src : ".") + "/content/sample-book";
}

class PageCaptureTest : public CaptureTest {};

TEST_F(PageCaptureTest, TheCaptureTextureHoldsTheColouredPageRegionAsTheCameraSawIt) {
  const std::string book = SampleBook();
  // Page 5 as a child coloured it in: a red and a blue patch of crayon over
  // the lower half, the page's lines still showing through.
  cv::Mat coloured = cv::imread(book + "/tracking/coloured/page5-coloured.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(coloured.empty());

  // A recorded camera: the coloured page held at a slight tilt, three frames.
  auto frames = std::make_unique<tracking::MemoryFrameSource>();
  for (int i = 0; i < 3; ++i) {
    tracking::ViewParams v;
    v.tiltDeg = 15;
    v.rollDeg = 5 + i;
    v.widthFraction = 0.5;
    cv::Matx33d h = tracking::ViewHomography(coloured.size(), {640, 480}, v);
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(70, 80, 90));
    cv::warpPerspective(coloured, frame, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    frames->Push(frame);
  }
  tracking::CameraTrackingOptions o;
  o.detectOnWorker = false;
  std::shared_ptr<IArTracking> ar = tracking::CreateCameraArTracking(std::move(frames), o);
  engine.services().Set<IArTracking>(ar);
  ar->Init();
  ASSERT_TRUE(ar->AddTrackerData(book + "/StreamingAssets/TrackerData/SampleBook.xml", false)) << ar->LastError();
  ASSERT_TRUE(ar->LoadTrackerData());
  ASSERT_TRUE(ar->StartTracker(kImageTracker));
  ASSERT_TRUE(ar->StartCamera()) << ar->LastError();

  Camera* cam = nullptr;
  LoadScene("AR", [&](Scene& s) {
    auto& o = s.CreateObject("CaptureCamera");
    cam = &o.AddComponent<Camera>();
    cam->targetTexture = std::make_shared<RenderTexture>(128, 48);
    o.AddComponent<TrackedPageView>().region = {0.1f, 0.55f, 0.8f, 0.3f};  // both patches
  });

  std::optional<TrackingState> state;
  for (int i = 0; i < 3; ++i) state = ar->UpdateTrackingState();
  ASSERT_TRUE(state && state->result.trackable);
  ASSERT_EQ(state->result.trackable->name, "page5");
  cam->Render();
  const Image& got = cam->targetTexture->image();
  ASSERT_EQ(got.width, 128);
  ASSERT_EQ(got.height, 48);

  // What the region holds on the coloured page itself.
  cv::Rect region(static_cast<int>(0.1 * coloured.cols), static_cast<int>(0.55 * coloured.rows),
                  static_cast<int>(0.8 * coloured.cols), static_cast<int>(0.3 * coloured.rows));
  cv::Mat want;
  cv::resize(coloured(region), want, {128, 48}, 0, 0, cv::INTER_AREA);
  cv::Mat gotBgr;
  cv::cvtColor(cv::Mat(48, 128, CV_8UC4, const_cast<std::uint8_t*>(got.pixels.data())), gotBgr, cv::COLOR_RGBA2BGR);
  cv::Mat a, b;
  cv::GaussianBlur(gotBgr, a, {5, 5}, 1.5);  // the camera's resampling blurs fine lines
  cv::GaussianBlur(want, b, {5, 5}, 1.5);
  cv::Scalar diff = cv::mean(cv::abs(cv::Mat_<cv::Vec3f>(a) - cv::Mat_<cv::Vec3f>(b)));
  for (int c = 0; c < 3; ++c) EXPECT_LT(diff[c], 20) << "channel " << c;

  // The patches keep their colours: red on the left half, blue on the right.
  cv::Scalar left = cv::mean(gotBgr(cv::Rect(8, 8, 48, 32))), right = cv::mean(gotBgr(cv::Rect(72, 8, 48, 32)));
  EXPECT_GT(left[2], left[0] + 40);
  EXPECT_GT(right[0], right[2] + 40);
}

TEST_F(PageCaptureTest, WithoutAPageTheCameraKeepsItsOwnFrame) {
  auto frames = std::make_unique<tracking::MemoryFrameSource>();
  frames->Push(cv::Mat(480, 640, CV_8UC3, cv::Scalar(70, 80, 90)));
  tracking::CameraTrackingOptions o;
  o.detectOnWorker = false;
  std::shared_ptr<IArTracking> ar = tracking::CreateCameraArTracking(std::move(frames), o);
  engine.services().Set<IArTracking>(ar);
  ASSERT_TRUE(ar->AddTrackerData(SampleBook() + "/StreamingAssets/TrackerData/SampleBook.xml", false));
  ar->LoadTrackerData();
  ar->StartTracker(kImageTracker);
  ar->StartCamera();
  ar->UpdateTrackingState();
  Camera* cam = nullptr;
  TrackedPageView* view = nullptr;
  LoadScene("AR", [&](Scene& s) {
    auto& o = s.CreateObject("CaptureCamera");
    cam = &o.AddComponent<Camera>();
    cam->backgroundColor = Color(0, 0, 1, 1);
    cam->targetTexture = std::make_shared<RenderTexture>(8, 8);
    view = &o.AddComponent<TrackedPageView>();
  });
  cam->Render();
  EXPECT_EQ(view->drawn(), 0u);
  EXPECT_EQ(cam->targetTexture->image().pixels[2], 255) << "the clear colour";
}

TEST_F(PageCaptureTest, DigitalZoomCropsTheFrameAboutItsCentre) {
  auto frames = std::make_unique<tracking::MemoryFrameSource>();
  cv::Mat f(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(f, cv::Rect(0, 0, 160, 480), cv::Scalar(255, 255, 255), cv::FILLED);  // a white left quarter
  frames->Push(f);
  frames->Push(f);
  auto ar = tracking::CreateCameraArTracking(std::move(frames), {});
  ar->StartTracker(kImageTracker);
  ar->StartCamera();
  EXPECT_EQ(ar->MaxZoom(), 30);
  ar->SetZoom(99);
  EXPECT_EQ(ar->Zoom(), 30);
  ar->SetZoom(10);  // twice: the middle half of the frame
  auto s = ar->UpdateTrackingState();
  ASSERT_TRUE(s);
  ar->UpdateBackgroundImage(*s);
  const Image& bg = ar->BackgroundImage();
  ASSERT_EQ(bg.width, 640);
  EXPECT_EQ(bg.pixels[(240 * 640 + 5) * 4], 0) << "the white quarter is outside the crop";
}

}  // namespace
}  // namespace bookar::testing
