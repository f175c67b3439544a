// The camera tracker behind the AR tracking interface, fed frames in memory.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/camera_tracking.h"
#include "backends/tracking/frame_source.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/page_tracker.h"
#include "tracking_fixture.h"

namespace bookar::tracking {
namespace {

using testing::Book;
using testing::ViewOf;

cv::Mat Bgr(const cv::Mat& grey) {
  cv::Mat out;
  cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
  return out;
}

cv::Matx33d Still(int page, double roll = 10) {
  ViewParams p;
  p.tiltDeg = 20;
  p.rollDeg = roll;
  p.widthFraction = 0.45;
  return ViewHomography(Book().pages[page].size(), {640, 480}, p);
}

struct Session {
  std::unique_ptr<IArTracking> ar;
  CameraTrackingInfo* info = nullptr;
};

Session Start(std::unique_ptr<FrameSource> frames, bool worker) {
  CameraTrackingOptions o;
  o.detectOnWorker = worker;
  o.lostGraceFrames = 1;
  Session r;
  r.ar = CreateCameraArTracking(std::move(frames), o);
  r.info = dynamic_cast<CameraTrackingInfo*>(r.ar.get());
  r.ar->Init();
  EXPECT_TRUE(r.ar->StartTracker(kImageTracker));
  EXPECT_TRUE(r.ar->AddTrackerData(Book().xml, false)) << r.ar->LastError();
  EXPECT_TRUE(r.ar->AddTrackerData(Book().xml, false)) << "adding the same data again is harmless";
  EXPECT_TRUE(r.ar->LoadTrackerData());
  EXPECT_TRUE(r.ar->StartCamera()) << r.ar->LastError();
  return r;
}

TEST(CameraTracking, FindsFollowsAndLosesAPage) {
  auto frames = std::make_unique<MemoryFrameSource>();
  for (int i = 0; i < 4; ++i) frames->Push(Bgr(ViewOf(1, Still(1, 10 + i))));  // the page turns slowly
  for (int i = 0; i < 3; ++i) frames->Push(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)));
  Session r = Start(std::move(frames), /*worker=*/false);
  ASSERT_NE(r.info, nullptr);
  EXPECT_EQ(r.info->PageCount(), 2);

  std::vector<std::string> seen;
  while (auto state = r.ar->UpdateTrackingState()) {
    seen.push_back(state->result.trackable ? state->result.trackable->name : "-");
    if (state->result.trackable) {
      EXPECT_EQ(state->result.trackable->id, "2");
      EXPECT_NE(state->result.trackable->nativeHandle, 0u);
      EXPECT_GT(state->result.trackable->pose[3].z, 0);  // in front of the camera
    }
  }
  // Found on the first frame, followed, kept for one grace frame, then lost.
  EXPECT_EQ(seen, (std::vector<std::string>{"page2", "page2", "page2", "page2", "page2", "-", "-"}));
  EXPECT_TRUE(r.info->SourceFinished());
}

TEST(CameraTracking, DetectionOnTheWorkerArrivesOnALaterFrame) {
  auto frames = std::make_unique<MemoryFrameSource>();
  for (int i = 0; i < 3; ++i) frames->Push(Bgr(ViewOf(0, Still(0))));
  Session r = Start(std::move(frames), /*worker=*/true);
  auto first = r.ar->UpdateTrackingState();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->result.trackable) << "the frame loop does not wait for the detection";
  r.info->WaitForDetection();
  auto second = r.ar->UpdateTrackingState();
  ASSERT_TRUE(second && second->result.trackable);
  EXPECT_EQ(second->result.trackable->name, "page1");
  EXPECT_EQ(second->frameIndex, 2u);
}

// A camera that delivers in real time, as a device does: the tracker reads it
// on a grabber thread. Like a capture object it is not safe to query while
// it is being read, so it counts the calls that come in meanwhile.
class LiveCamera final : public FrameSource {
 public:
  explicit LiveCamera(cv::Mat frame) : frame_(std::move(frame)) {}
  // The camera takes one more picture (the test's stand-in for time passing).
  void Expose() {
    std::lock_guard lock(mutex_);
    ++left_;
  }
  bool Open(std::string*) override { return true; }
  bool Read(cv::Mat* frame) override {
    std::lock_guard lock(mutex_);
    grabbing_ = true;
    if (left_ == 0) return false;  // no frame yet: the grabber tries again
    --left_;
    *frame = frame_.clone();
    return true;
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    grabbing_ = false;
  }
  double FrameRate() const override {
    std::lock_guard lock(mutex_);
    if (grabbing_) ++callsWhileGrabbing_;
    return 25;
  }
  bool Live() const override { return true; }
  std::string Describe() const override { return "live test camera"; }
  int CallsWhileGrabbing() const {
    std::lock_guard lock(mutex_);
    return callsWhileGrabbing_;
  }

 private:
  mutable std::mutex mutex_;
  cv::Mat frame_;
  int left_ = 0;
  bool grabbing_ = false;
  mutable int callsWhileGrabbing_ = 0;
};

// The frame rate is taken when the camera opens: the main thread never calls
// into a source the grabber thread is reading.
TEST(CameraTracking, ALiveCameraIsReadOnlyByItsGrabber) {
  auto camera = std::make_unique<LiveCamera>(Bgr(ViewOf(1, Still(1))));
  LiveCamera* cam = camera.get();
  Session r = Start(std::move(camera), /*worker=*/true);
  // Frame by frame: one picture, wait until the grabber has it, track.
  auto next = [&] {
    cam->Expose();
    std::optional<TrackingState> state;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(state = r.ar->UpdateTrackingState()) && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return state;
  };
  ASSERT_TRUE(next()) << "the grabber delivered nothing";
  r.info->WaitForDetection();
  auto state = next();
  ASSERT_TRUE(state && state->result.trackable) << "the page was not found";
  EXPECT_EQ(state->result.trackable->name, "page2");
  EXPECT_EQ(r.info->FrameRate(), 25);
  EXPECT_FALSE(r.info->SourceFinished()) << "a live camera does not finish";
  r.ar->StopCamera();
  EXPECT_EQ(cam->CallsWhileGrabbing(), 0);
}

TEST(CameraTracking, BackgroundAndRectifiedPage) {
  auto frames = std::make_unique<MemoryFrameSource>();
  frames->Push(Bgr(ViewOf(0, Still(0))));
  Session r = Start(std::move(frames), false);
  EXPECT_TRUE(r.ar->RectifiedPageImage(64, 90).Empty()) << "no page tracked yet";
  auto state = r.ar->UpdateTrackingState();
  ASSERT_TRUE(state && state->result.trackable);
  r.ar->UpdateBackgroundImage(*state);
  const Image& bg = r.ar->BackgroundImage();
  EXPECT_EQ(bg.width, 640);
  EXPECT_EQ(bg.height, 480);
  EXPECT_EQ(bg.channels, 4);

  // The rectified page looks like the page itself.
  Image rect = r.ar->RectifiedPageImage(105, 148);
  ASSERT_EQ(rect.width, 105);
  ASSERT_EQ(rect.height, 148);
  cv::Mat got(rect.height, rect.width, CV_8UC4, rect.pixels.data()), gotGrey, want;
  cv::cvtColor(got, gotGrey, cv::COLOR_RGBA2GRAY);
  cv::cvtColor(Book().pages[0], want, cv::COLOR_BGR2GRAY);
  cv::resize(want, want, gotGrey.size(), 0, 0, cv::INTER_AREA);
  cv::Mat score;
  cv::matchTemplate(gotGrey, want, score, cv::TM_CCOEFF_NORMED);
  EXPECT_GT(score.at<float>(0, 0), 0.85);
}

TEST(CameraTracking, SourcesThatCannotOpenSayWhy) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"", "no camera source given"},
      {"/nonexistent/clip.mp4", "cannot open video /nonexistent/clip.mp4: no such file"},
      {"/nonexistent/frames%04d.png", "no pictures found"},
      {"/tmp/frames%s.png", "exactly one %d field"},  // never handed to printf
      {"/tmp/frames%d%d.png", "exactly one %d field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto ar = CreateCameraArTracking(c.source, {});
    EXPECT_FALSE(ar->StartCamera());
    EXPECT_FALSE(ar->CameraStarted());
    EXPECT_NE(ar->LastError().find(c.expected), std::string::npos) << ar->LastError();
  }
  auto ar = CreateCameraArTracking("0", {});
  EXPECT_FALSE(ar->AddTrackerData("/nonexistent/Book.xml", false));
  EXPECT_NE(ar->LastError().find("/nonexistent/Book.xml: cannot open the file"), std::string::npos);
  EXPECT_FALSE(ar->StartTracker(3));
}

TEST(OneEuroFilter, StillInputStaysAndStepsAreFollowed) {
  OneEuroFilter f(0.4, 0.03, 1.0);
  EXPECT_EQ(f.Filter(10, 1.0 / 30), 10);
  // Noise of +-0.5 around 10 shrinks a lot.
  double worst = 0;
  for (int i = 0; i < 120; ++i) worst = std::max(worst, std::abs(f.Filter(10 + (i % 2 ? 0.5 : -0.5), 1.0 / 30) - 10));
  EXPECT_LT(worst, 0.1);
  // A jump of 100 px is mostly followed within half a second.
  double v = 0;
  for (int i = 0; i < 15; ++i) v = f.Filter(110, 1.0 / 30);
  EXPECT_GT(v, 100);
}

}  // namespace
}  // namespace bookar::tracking
