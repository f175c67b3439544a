/*
 * Makes the pages and tracker data that the tests share. The first call of Book draws random
 * photos, composes two pages from them, saves these as PNG files and runs the builder on them;
 * later calls return the same object. ViewOf renders one of those pages through a 3x3 matrix into
 * a grey frame, building the book first if need be.
 */
#include "tracking_fixture.h"

#include <unistd.h>

#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/builder.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/synth.h"

namespace bookar::tracking::testing {

namespace {
// The folder stays empty until Book has finished, and then nothing is removed. The error code
// keeps a failed removal from throwing in the destructor.
struct RemoveAtExit {
  std::filesystem::path dir;
  ~RemoveAtExit() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};
}  // namespace

const TestBook& Book() {
  static RemoveAtExit cleanup;
  static TestBook book = [] {
    TestBook b;
    b.dir = std::filesystem::temp_directory_path() / ("bookar_tracking_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(b.dir);
    // "Photos": smooth random colour fields, different for each page.
    std::vector<cv::Mat> photos;
    for (int i = 0; i < 4; ++i) {
      cv::Mat small(24, 32, CV_8UC3);
      // Fixed seeds, 100 to 103, give the same photos in every run.
      cv::RNG rng(100 + i);
      rng.fill(small, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::Mat big;
      cv::resize(small, big, cv::Size(320, 240), 0, 0, cv::INTER_CUBIC);
      photos.push_back(big);
    }
    BuildInput in;
    in.name = "TestBook";
    in.outputDir = b.dir.string();
    in.score = false;
    for (int i = 0; i < 2; ++i) {
      cv::Mat page = ComposePage(photos, i, 3, cv::Size(420, 594));
      auto path = b.dir / ("page" + std::to_string(i + 1) + ".png");
      cv::imwrite(path.string(), page);
      in.images.push_back(path.string());
      b.pages.push_back(page);
    }
    BuildReport report;
    std::string error;
    if (!BuildTrackerData(in, &report, &error)) ADD_FAILURE() << error;
    b.xml = report.xmlPath;
    cleanup.dir = b.dir;
    return b;
  }();
  return book;
}

cv::Mat ViewOf(int page, const cv::Matx33d& h, cv::Size frame) {
  cv::Mat out(frame, CV_8UC3, cv::Scalar(90, 100, 110));
  RenderPage(Book().pages[page], h, out);
  cv::Mat grey;
  cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

}  // namespace bookar::tracking::testing
