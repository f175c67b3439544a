// The tracker data files: a round trip, and clear errors for damaged or
// foreign files.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "backends/tracking/builder.h"
#include "backends/tracking/tracker_data.h"
#include "tracking_fixture.h"

namespace bookar::tracking {
namespace {

namespace fs = std::filesystem;
using testing::Book;

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// content checks the size itself, as the damaged-file test does.
std::string ReadWritten(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps bytes as they are, and an existing file is replaced whole. The stream closes
// on return, so a loader called next sees the complete content.
void WriteAll(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

TEST(TrackerData, RoundTrip) {
  TrackerData data;
  std::string error;
  ASSERT_TRUE(LoadTrackerData(Book().xml, &data, &error)) << error;
  ASSERT_EQ(data.list.targets.size(), 2u);
  EXPECT_EQ(data.list.name, "TestBook");
  EXPECT_EQ(data.list.targets[0].name, "page1");
  EXPECT_EQ(data.list.targets[1].id, "2");
  EXPECT_DOUBLE_EQ(data.list.targets[0].width, 0.21);
  // The fixture's pages are 420 x 594 pixels, so a width of 0.21 m gives a height of 0.297 m.
  EXPECT_NEAR(data.list.targets[0].height, 0.21 * 594 / 420, 1e-9);
  ASSERT_EQ(data.pages.size(), 2u);
  EXPECT_GT(data.pages[0].keypoints.size(), 100u);

  // What is written again reads back the same.
  fs::path dir = Book().dir / "copy";
  fs::create_directories(dir);
  // The written .xml has to name the .dat beside it; with the old name the copy would look for a
  // file that is not in this folder.
  data.list.datFile = "Copy.dat";
  ASSERT_TRUE(WriteTargetList((dir / "Copy.xml").string(), data.list, &error)) << error;
  ASSERT_TRUE(WriteFeatures((dir / "Copy.dat").string(), data.pages, &error)) << error;
  TrackerData again;
  ASSERT_TRUE(LoadTrackerData((dir / "Copy.dat").string(), &again, &error)) << error;  // either file names the set
  ASSERT_EQ(again.pages.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto& a = data.pages[i];
    const auto& b = again.pages[i];
    EXPECT_EQ(a.name, b.name);
    // The picture is stored as a JPEG: written again, it changes by a grey level or so.
    EXPECT_EQ(a.reference.size(), b.reference.size());
    // NORM_L1 sums the absolute differences, so dividing by the pixel count gives the mean change
    // per pixel. The limit is on the mean: single pixels may differ by more.
    EXPECT_LT(cv::norm(a.reference, b.reference, cv::NORM_L1) / a.reference.total(), 1.5);
    // Keypoints are stored quantised: what was read is written exactly.
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
    // ASSERT rather than EXPECT: the first keypoint that differs ends the test instead of printing
    // a failure for every later one. The equal sizes checked above keep the index in range for
    // both.
    for (std::size_t k = 0; k < a.keypoints.size(); ++k) {
      ASSERT_EQ(a.keypoints[k].x, b.keypoints[k].x);
      ASSERT_EQ(a.keypoints[k].y, b.keypoints[k].y);
      ASSERT_EQ(a.keypoints[k].size, b.keypoints[k].size);
      ASSERT_EQ(a.keypoints[k].angle, b.keypoints[k].angle);
      ASSERT_EQ(a.keypoints[k].view, b.keypoints[k].view);
    }
    // The Hamming norm counts differing bits, so 0 means that the descriptors are identical.
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
    ASSERT_EQ(a.trackPoints.size(), b.trackPoints.size());
    for (std::size_t l = 0; l < a.trackPoints.size(); ++l) EXPECT_EQ(a.trackPoints[l], b.trackPoints[l]);
    EXPECT_EQ(data.list.targets[i].image, again.list.targets[i].image);
    EXPECT_EQ(data.list.targets[i].quality, again.list.targets[i].quality);
  }
}

TEST(TrackerData, DamagedOrForeignFilesAreClearErrors) {
  const fs::path dir = Book().dir / "damaged";
  fs::create_directories(dir);
  const std::string dat = ReadWritten(fs::path(Book().xml).replace_extension(".dat"));
  const std::string xml = ReadWritten(Book().xml);
  ASSERT_GT(dat.size(), 100u);

  std::string flipped = dat;
  // Only one bit in the middle changes; the length and the first bytes stay valid, which leaves
  // the checksum to find the damage.
  flipped[dat.size() / 2] ^= 0x40;
  std::string newer = dat;
  // Setting this single byte turns version 2 into 9, the number the expected message has to quote.
  newer[8] = 9;  // the version field follows the 8-byte magic
  std::string ghostDat = xml;
  auto at = ghostDat.find("dat=\"TestBook.dat\"");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of the text replaced: 5 characters for dat=", 12 for TestBook.dat and 1 for
  // the closing quote. No case writes a Missing.dat, so opening it must fail.
  ghostDat.replace(at, 18, "dat=\"Missing.dat\"");

  struct Case {
    const char* what;
    std::string xml, dat;
    const char* expected;  // part of the message
  };
  // The first five cases pair the good .xml with a bad .dat, the others a changed .xml with the
  // good .dat. Where a message is expected to hold ":2:", that is the line of the offending
  // element. The page count case lists one target while the .dat holds two pages.
  const Case cases[] = {
      {"cut short", xml, dat.substr(0, dat.size() - 1000), "the file is damaged"},
      {"a flipped bit", xml, flipped, "checksum mismatch"},
      {"a later version", xml, newer, "tracker data version 9 is not supported (this build reads version 2)"},
      {"not tracker data", xml, "GIF89a this is a picture, not features", "not a tracker data file"},
      {"empty", xml, "", "not a tracker data file"},
      {"xml cut short", xml.substr(0, xml.size() / 2), dat, ":"},
      {"xml of something else", "<?xml version=\"1.0\"?>\n<scene name=\"x\"/>\n", dat, ":2: not a tracker data list"},
      {"xml without a width", "<TrackerData>\n<ImageTarget name=\"a\" image=\"a.png\"/>\n</TrackerData>\n", dat,
       ":2: ImageTarget has no width"},
      {"xml with a bad width", "<TrackerData>\n<ImageTarget name=\"a\" image=\"a.png\" width=\"wide\"/>\n</TrackerData>", dat,
       "width of a is not 0.001 to 100 metres: wide"},
      {"xml with a width too large", "<TrackerData>\n<ImageTarget name=\"a\" image=\"a.png\" width=\"1e300\"/>\n</TrackerData>",
       dat, ":2: width of a is not 0.001 to 100 metres: 1e300"},
      {"xml with a height of zero", "<TrackerData>\n<ImageTarget name=\"a\" image=\"a.png\" width=\"1\" height=\"0\"/>\n</TrackerData>",
       dat, ":2: height of a is not 0.001 to 100 metres: 0"},
      {"xml naming another page count", "<TrackerData dat=\"Set.dat\">\n<ImageTarget name=\"a\" image=\"a.png\" width=\"1\"/>\n</TrackerData>",
       dat, "holds 2 pages where"},
      {"missing .dat", ghostDat, dat, "Missing.dat: cannot open the file"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    WriteAll(dir / "Set.xml", c.xml);
    WriteAll(dir / "Set.dat", c.dat);
    // The .xml taken from the book names TestBook.dat and a handwritten one names Set.dat, so the
    // same bytes go under both names. Each case overwrites all three files, and nothing is left
    // over from the case before.
    WriteAll(dir / "TestBook.dat", c.dat);
    TrackerData data;
    std::string error;
    EXPECT_FALSE(LoadTrackerData((dir / "Set.xml").string(), &data, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find(dir.string()), std::string::npos) << "the message names the file: " << error;
  }
}

// A FIFO would block the reader for ever, a device would never end: only
// regular files are read, and each refusal names the file and why.
TEST(TrackerData, OnlyRegularFilesAreRead) {
  const fs::path dir = Book().dir / "special";
  // copy_file fails when its target exists, so the folder starts empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(Book().xml, dir / "Set.xml");
  std::string xml = ReadWritten(dir / "Set.xml");
  // The list is pointed at Set.dat, the path where each case below puts its special file.
  xml.replace(xml.find("dat=\"TestBook.dat\""), 18, "dat=\"Set.dat\"");
  WriteAll(dir / "Set.xml", xml);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* expected;
  };
  // The device is reached through a symbolic link, which needs no special rights to create. The
  // expected message shows that the loader judges the link's target, not the link.
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "a device, not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the last case made, be it FIFO, link or folder. For the link, remove_all
    // deletes the link itself and leaves /dev/zero alone.
    fs::remove_all(dir / "Set.dat");
    c.make(dir / "Set.dat");
    TrackerData data;
    std::string error;
    EXPECT_FALSE(LoadTrackerData((dir / "Set.xml").string(), &data, &error));
    EXPECT_NE(error.find((dir / "Set.dat").string() + ": cannot open the file: " + c.expected), std::string::npos)
        << error;
  }
  // Next the .xml itself is the FIFO, so the list must be refused like the features. The regular
  // file has to go first, because mkfifo fails on an existing path.
  fs::remove_all(dir / "Set.dat");
  fs::remove(dir / "Set.xml");
  ASSERT_EQ(::mkfifo((dir / "Set.xml").c_str(), 0600), 0);
  TrackerData data;
  std::string error;
  EXPECT_FALSE(LoadTrackerData((dir / "Set.xml").string(), &data, &error));
  EXPECT_NE(error.find("Set.xml: cannot open the file: a FIFO"), std::string::npos) << error;
  fs::remove_all(dir);
}

// A page gives the same data each time it is built, on one thread or
// several: the features chosen, the score and the look-alike pairs do not
// depend on what ran on a thread before (the library's generator is per
// thread and carries over).
TEST(TrackerData, TheSameDataEveryBuild) {
  cv::Mat warmUp(64, 64, CV_8UC1);
  // Drawing random numbers moves this thread's generator on before the first build, and the second
  // build starts from yet another state. A build that relied on that state would give different
  // files.
  cv::randn(warmUp, 0, 1);
  std::string written[2];
  for (int threads : {1, 2}) {
    BuildInput in;
    in.name = "Again";
    // Only the folder and the thread count differ between the two builds, so neither may show up
    // in the files compared.
    in.outputDir = (Book().dir / ("again" + std::to_string(threads))).string();
    in.threads = threads;
    in.maxPageBytes = 60 * 1024;  // so that the seen features are chosen
    in.images.push_back((Book().dir / "page1.png").string());
    BuildReport report;
    std::string error;
    ASSERT_TRUE(BuildTrackerData(in, &report, &error)) << error;
    written[threads - 1] = ReadWritten(report.datPath) + ReadWritten(report.xmlPath) + ReadWritten(report.lookalikePath);
    fs::remove_all(in.outputDir);
  }
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both long binary strings on a
  // failure.
  EXPECT_TRUE(written[0] == written[1]);
}

}  // namespace
}  // namespace bookar::tracking
