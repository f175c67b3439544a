// Look-alike pages (a photo and a crop of it, two photos of one scene) are
// told apart or not reported at all, a page under a hand is still found, and
// the look-alike side file is read or warned about, never trusted blindly.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/builder.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/lookalike.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/synth.h"
#include "backends/tracking/tracker_data.h"
#include "tracking_fixture.h"

namespace bookar::tracking {
namespace {

namespace fs = std::filesystem;

// Four pages in two look-alike pairs: page 2 shows a crop of page 1's photo,
// page 4 another photo of page 3's scene.
struct LookalikeBook {
  fs::path dir;
  std::vector<cv::Mat> pages;
  std::shared_ptr<const PageDatabase> db;
  std::shared_ptr<const Lookalikes> lookalikes;
  std::vector<LookalikePair> pairs;
  ~LookalikeBook() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const LookalikeBook& LookalikeSet() {
  static LookalikeBook book = [] {
    LookalikeBook b;
    b.dir = fs::temp_directory_path() / ("bookar_lookalike_test_" + std::to_string(::getpid()));
    fs::create_directories(b.dir);
    std::vector<cv::Mat> photos;
    for (int i = 0; i < 2; ++i) {
      cv::Mat small(36, 48, CV_8UC3), big;
      cv::RNG rng(300 + i);
      rng.fill(small, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::resize(small, big, cv::Size(480, 360), 0, 0, cv::INTER_CUBIC);
      photos.push_back(big);
    }
    BookStyle style;
    style.lookalikePairs = 2;
    BuildInput in;
    in.name = "Lookalikes";
    in.outputDir = b.dir.string();
    in.score = false;
    for (int i = 0; i < 4; ++i) {
      cv::Mat page = ComposeBookPage(photos, i, 9, style, cv::Size(420, 594));
      auto path = b.dir / ("page" + std::to_string(i + 1) + ".png");
      cv::imwrite(path.string(), page);
      in.images.push_back(path.string());
      b.pages.push_back(page);
    }
    BuildReport report;
    std::string error;
    if (!BuildTrackerData(in, &report, &error)) ADD_FAILURE() << error;
    b.pairs = report.lookalikes;
    TrackerData data;
    EXPECT_TRUE(LoadTrackerData(report.xmlPath, &data, &error)) << error;
    auto db = std::make_shared<PageDatabase>();
    db->Add(data);
    db->BuildIndex();
    std::vector<std::string> warnings;
    b.lookalikes = std::make_shared<Lookalikes>(LoadLookalikes(*db, {report.xmlPath}, &warnings));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    b.db = db;
    return b;
  }();
  return book;
}

cv::Mat View(int page, const cv::Matx33d& h, double handShare = 0, unsigned seed = 1) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)), grey;
  RenderPage(LookalikeSet().pages[page], h, frame);
  if (handShare > 0) {
    std::mt19937 rng(seed);
    DrawHand(frame, ProjectCorners(h, LookalikeSet().pages[page].size()), handShare, rng);
  }
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

cv::Matx33d Pose(int page, double tilt, double direction, double roll, double width) {
  ViewParams p;
  p.tiltDeg = tilt;
  p.tiltDirectionDeg = direction;
  p.rollDeg = roll;
  p.widthFraction = width;
  return ViewHomography(LookalikeSet().pages[page].size(), {640, 480}, p);
}

// Every view of a page of a look-alike pair gives that page or none, never
// its partner, with the pairs known and without them (the margin alone);
// and head-on views are found.
TEST(Lookalikes, TheRightPageOrNoneNeverThePartner) {
  struct Case {
    double tilt, direction, roll, width;
    bool mustFind;
  };
  const Case cases[] = {{0, 0, 0, 0.5, true}, {0, 0, 30, 0.4, true}, {35, 60, 200, 0.45, false},
                        {55, 250, 100, 0.5, false}, {65, 120, 40, 0.45, false}, {10, 0, 300, 0.2, false}};
  for (bool known : {true, false}) {
    Recognizer recognizer(LookalikeSet().db, {}, known ? LookalikeSet().lookalikes : nullptr);
    for (int page = 0; page < 4; ++page) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << page + 1 << " tilt " << c.tilt << " roll " << c.roll
                                          << (known ? " (pairs known)" : ""));
        const cv::Matx33d h = Pose(page, c.tilt, c.direction, c.roll, c.width);
        Detection d;
        DetectionTrace trace;
        const bool found = recognizer.Detect(View(page, h), &d, &trace);
        if (found) {
          EXPECT_EQ(d.page, page) << trace.verdict;
        }
        if (c.mustFind) {
          EXPECT_TRUE(found) << trace.verdict;
        }
      }
    }
  }
}

// A hand and arm over a quarter to a third of the page, or a patterned
// sleeve across its lower third: the page is still found, in the right place.
TEST(Occlusion, AHandOverThePageStillFindsIt) {
  const auto& fixture = testing::Book();
  TrackerData data;
  std::string error;
  ASSERT_TRUE(LoadTrackerData(fixture.xml, &data, &error)) << error;
  auto db = std::make_shared<PageDatabase>();
  db->Add(data);
  db->BuildIndex();
  Recognizer recognizer(db);
  struct Case {
    int page;
    double tilt, roll, width, share;
    unsigned seed;  // 0: a patterned sleeve instead of a hand
  };
  // Seeds 12 to 14 give striped sleeves, whose edges spoil the whole page's
  // correlation more than skin does.
  const Case cases[] = {{0, 0, 0, 0.5, 0.3, 13}, {1, 20, 200, 0.45, 0.3, 12}, {0, 30, 80, 0.55, 0.33, 14},
                        {1, 10, 300, 0.5, 0.25, 1}, {0, 15, 40, 0.5, 0.3, 0}, {1, 25, 160, 0.55, 0.3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "page " << c.page + 1 << " tilt " << c.tilt);
    ViewParams p;
    p.tiltDeg = c.tilt;
    p.rollDeg = c.roll;
    p.widthFraction = c.width;
    const cv::Size size = fixture.pages[c.page].size();
    const cv::Matx33d h = ViewHomography(size, {640, 480}, p);
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)), grey;
    RenderPage(fixture.pages[c.page], h, frame);
    std::mt19937 rng(c.seed);
    double covered = c.share;
    if (c.seed) {
      covered = DrawHand(frame, ProjectCorners(h, size), c.share, rng);
    } else {
      cv::Mat small(120, 160, CV_8UC3), pattern;
      cv::RNG fill(7);
      fill.fill(small, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::resize(small, pattern, frame.size(), 0, 0, cv::INTER_LINEAR);
      const float w = static_cast<float>(size.width), top = static_cast<float>(size.height * (1 - c.share));
      std::vector<cv::Point> band;
      for (auto q : {cv::Point2f(-20, top), {w + 20, top}, {w + 20, size.height + 20.f}, {-20, size.height + 20.f}}) {
        const cv::Point2f f = Project(h, q);
        band.push_back(cv::Point(cvRound(f.x), cvRound(f.y)));
      }
      cv::Mat mask(frame.size(), CV_8UC1, cv::Scalar(0));
      cv::fillConvexPoly(mask, band, cv::Scalar(255));
      pattern.copyTo(frame, mask);
    }
    EXPECT_GT(covered, 0.15);
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    Detection d;
    DetectionTrace trace;
    ASSERT_TRUE(recognizer.Detect(grey, &d, &trace)) << "covered " << covered;
    EXPECT_EQ(d.page, c.page);
    const double scale = static_cast<double>(size.width) / db->Pages()[c.page].reference.cols;
    EXPECT_LT(CornerError(ProjectCorners(RescalePage(d.h, scale), size), ProjectCorners(h, size)), 2.0);
  }
}

TEST(Lookalikes, SideFileRoundTripAndDamage) {
  const fs::path dir = fs::temp_directory_path() / ("bookar_lookalike_file_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "Book.lookalikes").string();
  std::string error;
  ASSERT_TRUE(WriteLookalikes(path, {{"page1", "page2", 0.625}, {"a b", "c", 1}}, &error)) << error;
  std::vector<LookalikePair> read;
  ASSERT_TRUE(ReadLookalikes(path, &read, &error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].a, "page1");
  EXPECT_EQ(read[0].b, "page2");
  EXPECT_NEAR(read[0].score, 0.63, 1e-9);
  EXPECT_EQ(read[1].a, "a b");

  // Damaged: each is refused with the line, and loading only warns.
  for (const char* text : {"page1\tpage2\n", "page1\tpage2\tmuch\n", "page1\tpage2\t7\n", "\tpage2\t0.5\n"}) {
    std::ofstream(path, std::ios::trunc) << "# pairs\n" << text;
    EXPECT_FALSE(ReadLookalikes(path, &read, &error)) << text;
    EXPECT_NE(error.find("Book.lookalikes:2:"), std::string::npos) << error;
    EXPECT_TRUE(read.empty());
  }
  std::vector<std::string> warnings;
  const Lookalikes none = LoadLookalikes(*LookalikeSet().db, {(dir / "Book.xml").string(), (dir / "Missing.xml").string()}, &warnings);
  EXPECT_TRUE(none.Empty());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("Book.lookalikes:2:"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("Missing.lookalikes: missing"), std::string::npos) << warnings[1];
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bookar::tracking
