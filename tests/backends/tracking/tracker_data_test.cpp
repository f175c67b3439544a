// The tracker data files: a round trip, and clear errors for damaged or
// foreign files.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "backends/tracking/tracker_data.h"
#include "tracking_fixture.h"

namespace bookar::tracking {
namespace {

namespace fs = std::filesystem;
using testing::Book;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  EXPECT_NEAR(data.list.targets[0].height, 0.21 * 594 / 420, 1e-9);
  ASSERT_EQ(data.pages.size(), 2u);
  EXPECT_GT(data.pages[0].keypoints.size(), 100u);

  // What is written again reads back the same.
  fs::path dir = Book().dir / "copy";
  fs::create_directories(dir);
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
    EXPECT_EQ(cv::norm(a.reference, b.reference, cv::NORM_INF), 0);
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
    EXPECT_EQ(a.keypoints.back().x, b.keypoints.back().x);
    EXPECT_EQ(a.keypoints.back().view, b.keypoints.back().view);
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
    EXPECT_EQ(data.list.targets[i].image, again.list.targets[i].image);
    EXPECT_EQ(data.list.targets[i].quality, again.list.targets[i].quality);
  }
}

TEST(TrackerData, DamagedOrForeignFilesAreClearErrors) {
  const fs::path dir = Book().dir / "damaged";
  fs::create_directories(dir);
  const std::string dat = ReadAll(fs::path(Book().xml).replace_extension(".dat"));
  const std::string xml = ReadAll(Book().xml);
  ASSERT_GT(dat.size(), 100u);

  std::string flipped = dat;
  flipped[dat.size() / 2] ^= 0x40;
  std::string newer = dat;
  newer[8] = 9;  // the version field follows the 8-byte magic
  std::string ghostDat = xml;
  auto at = ghostDat.find("dat=\"TestBook.dat\"");
  ASSERT_NE(at, std::string::npos);
  ghostDat.replace(at, 18, "dat=\"Missing.dat\"");

  struct Case {
    const char* what;
    std::string xml, dat;
    const char* expected;  // part of the message
  };
  const Case cases[] = {
      {"cut short", xml, dat.substr(0, dat.size() - 1000), "the file is damaged"},
      {"a flipped bit", xml, flipped, "checksum mismatch"},
      {"a later version", xml, newer, "version 9 is not supported"},
      {"not tracker data", xml, "GIF89a this is a picture, not features", "not a tracker data file"},
      {"empty", xml, "", "not a tracker data file"},
      {"xml cut short", xml.substr(0, xml.size() / 2), dat, ":"},
      {"xml of something else", "<?xml version=\"1.0\"?>\n<scene name=\"x\"/>\n", dat, ":2: not a tracker data list"},
      {"xml without a width", "<TrackerData>\n<ImageTarget name=\"a\" image=\"a.png\"/>\n</TrackerData>\n", dat,
       ":2: ImageTarget has no width"},
      {"xml with a bad width", "<TrackerData>\n<ImageTarget name=\"a\" image=\"a.png\" width=\"wide\"/>\n</TrackerData>", dat,
       "width of a is not a positive number: wide"},
      {"xml naming another page count", "<TrackerData dat=\"Set.dat\">\n<ImageTarget name=\"a\" image=\"a.png\" width=\"1\"/>\n</TrackerData>",
       dat, "holds 2 pages where"},
      {"missing .dat", ghostDat, dat, "Missing.dat: cannot open the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(dir / "Set.xml", c.xml);
    WriteAll(dir / "Set.dat", c.dat);
    WriteAll(dir / "TestBook.dat", c.dat);
    TrackerData data;
    std::string error;
    EXPECT_FALSE(LoadTrackerData((dir / "Set.xml").string(), &data, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find(dir.string()), std::string::npos) << "the message names the file: " << error;
  }
}

}  // namespace
}  // namespace bookar::tracking
