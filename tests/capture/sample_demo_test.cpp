// The sample book's capture scenes through the runner: the colouring page on
// a rendered camera video of page 5 coloured in, two photos from the booth,
// the camera preview's switch.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/runner.h"
#include "backends/tracking/video_render.h"
#include "platform/content/registry.h"
#include "support/dump_query.h"
#include "support/sample_run.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Takes the dump's "objects" list, whereas Component below takes the whole dump. Callers check the
// pointer before using it and keep the dump alive meanwhile.
const json* Find(const json& objects, const std::string& path) { return testing::FindDumped(objects, path); }
const json* Component(const json& dump, const std::string& path, const std::string& type) {
  return testing::DumpedComponent(dump, path, type);
}

class CaptureDemoTest : public testing::SampleBookRun {};

// Renders a video of the coloured page, plays it as the camera of a scripted run, and reads the
// outcome from the log and the final dump. Tracking must hold throughout, since losing the page
// would log "Turning on".
TEST_F(CaptureDemoTest, TheColouringPageOnACameraVideoOfTheColouredPage) {
  // Page 5 coloured in, filmed hand-held, as `make demo` does.
  cv::Mat page = cv::imread((book / "tracking/coloured/page5-coloured.jpg").string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(page.empty());
  tracking::VideoOptions o;
  o.output = (data / "coloured.avi").string();
  // 7 s at 60 frames a second makes 420 video frames.
  o.secondsPerPage = 7;  // read one frame per engine frame: 7 s of game time
  o.fps = 60;
  o.seed = 3;
  std::string error;
  ASSERT_TRUE(tracking::RenderBookVideo({page}, cv::Mat(), o, &error)) << error;

  std::string log;
  Run("ColoringBook", "coloring-demo.script", {}, &log, o.output);
  json dump = finalDump;
  EXPECT_NE(log.find("trackable = page5"), std::string::npos) << log;
  EXPECT_EQ(log.find("Turning on"), std::string::npos) << "the page is never lost" << log;
  const json* renderer = Component(dump, "Book/ColoringPage/Butterfly", "Renderer");
  ASSERT_TRUE(renderer) << dump.dump(1);
  EXPECT_TRUE(Find(dump["objects"], "Book/ColoringPage/Butterfly")->at("active").get<bool>());
  EXPECT_EQ((*renderer)["properties"]["_MainTex"]["texture"], "ColoringCapture") << "the model shows the capture";
  const json* view = Component(dump, "Book/ColoringPage/CaptureCamera", "TrackedPageView");
  ASSERT_TRUE(view);
  // The count of one and the disabled camera below belong together: the capture is drawn a single
  // time, and the camera then stays off, so the model keeps that picture.
  EXPECT_EQ((*view)["drawn"], 1) << "one capture, with the page in view";
  EXPECT_EQ((*Component(dump, "Book/ColoringPage/CaptureCamera", "Camera"))["enabled"], false);
  EXPECT_FLOAT_EQ((*Component(dump, "ARCamera", "PinchZoom"))["CurrentCameraZoom"].get<double>(), 4);
}

TEST_F(CaptureDemoTest, TheBoothSavesTwoPhotosIntoTheAlbum) {
  std::string log;
  Run("PhotoBooth", "photo-booth.script", {}, &log);
  json dump = finalDump;
  fs::path album = data / "books" / "LittleScienceBook" / "Gallery" / "My Album";
  EXPECT_TRUE(fs::exists(album / "image 1.png")) << log;
  EXPECT_TRUE(fs::exists(album / "image 2.png"));
  // Reading the file unchanged keeps its alpha channel, which the four byte pixel type below
  // depends on.
  cv::Mat photo = cv::imread((album / "image 1.png").string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(photo.empty());
  EXPECT_EQ(photo.cols, 1080);
  EXPECT_EQ(photo.rows, 1920);
  // The hat sits on the camera picture above the middle: its yellow and red stripes.
  cv::Vec4b hat = photo.at<cv::Vec4b>(1920 / 2 - 500 + 100, 1080 / 2);
  // OpenCV orders channels blue, green, red, so index 2 is red. Yellow and red are both strong in
  // it, so it does not matter which stripe the pixel hits.
  EXPECT_GT(hat[2], 200) << "red channel of the hat";
  // Row 1800, column 100: at() takes the row first. This is near the lower left corner, far from
  // the hat.
  cv::Vec4b grey = photo.at<cv::Vec4b>(1800, 100);
  EXPECT_EQ(grey[0], 128) << "the camera's grey picture";
  EXPECT_EQ((*Component(dump, "PhotoBooth", "BetterPhotoBooth"))["camera"], "Back Camera");
}

TEST_F(CaptureDemoTest, TheCameraPreviewSwitchesAndSaysWhichCamera) {
  std::string log;
  Run("CameraPreview", "camera-preview.script", {}, &log);
  // Finds a whole log line by including the bracket that closes its prefix and the line break
  // after it. The result is an offset, so a smaller value means logged earlier.
  auto at = [&log](const std::string& line) { return log.find("] " + line + "\n"); };
  EXPECT_NE(at("False True"), std::string::npos) << log;
  EXPECT_LT(at("False True"), at("Using front cam"));
  EXPECT_LT(at("Using front cam"), at("Using back cam"));
}

}  // namespace
}  // namespace bookar
