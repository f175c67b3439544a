// The .dat's own fields: each damaged value behind a valid checksum is
// refused with what is wrong, the writer refuses values it cannot store, and
// a file of the earlier version names the command that rebuilds it.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "backends/tracking/features.h"
#include "backends/tracking/tracker_data.h"
#include "tracking_fixture.h"

namespace bookar::tracking {
namespace {

namespace fs = std::filesystem;
using testing::Book;

// The magic takes 8 bytes, version and flags 4 each, the payload size 8 and the checksum 4, so
// version lies at offset 8, size at 16, checksum at 24, and the payload starts at 28.
constexpr std::size_t kHeader = 28;  // magic, version, flags, size, checksum

// Binary mode keeps the bytes as stored; the offsets used below depend on that.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bitwise reflected CRC-32 of the bytes from `from` to the end, starting from all ones and
// inverted at the end. Callers pass kHeader, so the header is not part of its own checksum.
std::uint32_t Crc32(const std::string& s, std::size_t from) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < s.size(); ++i) {
    c ^= static_cast<std::uint8_t>(s[i]);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// The header made true to a changed payload, so only the field is wrong.
std::string Resealed(std::string s) {
  // The string must be at least kHeader long, or this unsigned subtraction wraps. Taking the size
  // anew lets a case that appends bytes get past the header as well.
  const std::uint64_t size = s.size() - kHeader;
  std::memcpy(&s[16], &size, 8);
  const std::uint32_t crc = Crc32(s, kHeader);
  std::memcpy(&s[24], &crc, 4);
  return s;
}

// Overwrites sizeof(T) bytes in place, so callers name T to match the stored field's width. The
// copy works at unaligned offsets, and the caller must keep at + sizeof(T) within the string.
template <typename T>
void Put(std::string& s, std::size_t at, T v) {
  std::memcpy(&s[at], &v, sizeof v);
}

// Where the first page's fields lie in an encoded file.
struct Layout {
  // Byte offsets from the start of the file. They stay true as long as a change overwrites in
  // place or appends at the end.
  std::size_t width, jpegSize, levels, firstLevelCount, firstTrackPoint, keypointCount, firstKeypoint;
};
Layout LayoutOf(const std::string& s) {
  Layout l{};
  std::size_t at = kHeader + 4;  // page count
  std::uint32_t nameLen;
  std::memcpy(&nameLen, &s[at], 4);
  // Strings are a 4-byte length and then the characters: with the name page1 the length is at 32,
  // the width at 32 + 4 + 5 = 41 and the JPEG size at 45.
  at += 4 + nameLen;
  l.width = at;
  at += 4;
  l.jpegSize = at;
  std::uint32_t jpeg;
  std::memcpy(&jpeg, &s[at], 4);
  at += 4 + jpeg;
  l.levels = at;
  // The cast keeps a byte above 127 from turning negative where char is signed.
  const int levels = static_cast<std::uint8_t>(s[at++]);
  l.firstLevelCount = at;
  // This is a point only if the first level has at least one; with a count of 0 it would be the
  // next level's count byte.
  l.firstTrackPoint = at + 1;
  // A level is a count byte followed by 4 bytes for each point, so a level of 20 points moves the
  // offset on by 81.
  for (int i = 0; i < levels; ++i) at += 1 + 4 * static_cast<std::uint8_t>(s[at]);
  l.keypointCount = at;
  l.firstKeypoint = at + 4;
  return l;
}

// Gives each test the bytes of a good .dat, the offsets of its first page's fields and a data set
// directory where damaged copies can be loaded.
struct DatFormat : ::testing::Test {
  void SetUp() override {
    dir = Book().dir / "format";
    fs::create_directories(dir);
    dat = ReadAll(fs::path(Book().xml).replace_extension(".dat"));
    // LayoutOf does not check bounds, so a missing or stub file has to stop the test here.
    ASSERT_GT(dat.size(), kHeader + 100);
    layout = LayoutOf(dat);
    // A data set of its own, whose .dat each case replaces.
    std::string xml = ReadAll(Book().xml);
    const auto at = xml.find("dat=\"TestBook.dat\"");
    ASSERT_NE(at, std::string::npos);
    // 18 is the length of the text searched for above, quotes included.
    xml.replace(at, 18, "dat=\"Set.dat\"");
    // The directory outlives a single test, so the copies from an earlier SetUp may already be
    // there.
    for (const char* page : {"page1.png", "page2.png"}) fs::copy_file(Book().dir / page, dir / page, fs::copy_options::overwrite_existing);
    std::ofstream(dir / "Set.xml", std::ios::binary | std::ios::trunc) << xml;
  }
  // Loads the bytes as the .dat of Set.xml, expects a refusal and returns its message. The
  // temporary stream closes at the end of its statement, so the file is complete before it is
  // read.
  std::string Load(const std::string& bytes) {
    std::ofstream(dir / "Set.dat", std::ios::binary | std::ios::trunc) << bytes;
    TrackerData data;
    std::string error;
    EXPECT_FALSE(LoadTrackerData((dir / "Set.xml").string(), &data, &error));
    return error;
  }
  fs::path dir;
  std::string dat;
  Layout layout;
};

TEST_F(DatFormat, DamagedFieldsBehindAValidChecksum) {
  const std::size_t key = layout.firstKeypoint;
  std::uint32_t keypoints;
  std::memcpy(&keypoints, &dat[layout.keypointCount], 4);
  // The cases below need a first keypoint to damage, and a count that grows when multiplied by 50;
  // zero would stay zero.
  ASSERT_GT(keypoints, 10u);
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"a keypoint of an unknown training view", [&](std::string& s) { s[key + 8] = static_cast<char>(200); },
       "a keypoint of page page1 names training view 200"},
      {"a keypoint beyond the page's edge", [&](std::string& s) { Put<std::uint16_t>(s, key, 65535); },
       "a keypoint of page page1 lies outside the page"},
      {"a reference size that disagrees with its picture",
       [&](std::string& s) { Put<std::uint16_t>(s, layout.width, 300); }, "the reference image of page page1 is damaged"},
      {"a reference of no pixels", [&](std::string& s) { Put<std::uint16_t>(s, layout.width, 0); },
       "the reference image of page page1 is 0x"},
      {"a picture that is not one", [&](std::string& s) { s[layout.jpegSize + 4] = 'X'; },
       "the reference image of page page1 is damaged"},
      {"tracking points for another pyramid", [&](std::string& s) { s[layout.levels] = 9; },
       "page page1 has tracking points for 9 pyramid levels"},
      {"a tracking point on the level's border", [&](std::string& s) { Put<std::uint16_t>(s, layout.firstTrackPoint, 0); },
       "a tracking point of page page1 lies outside its pyramid level"},
      {"more tracking points than a level has", [&](std::string& s) { s[layout.firstLevelCount] = static_cast<char>(101); },
       "its page data is cut short"},
      {"a keypoint count past the end", [&](std::string& s) { Put<std::uint32_t>(s, layout.keypointCount, keypoints * 50); },
       "its page data is cut short"},
      {"a page count past the end", [&](std::string& s) { Put<std::uint32_t>(s, kHeader, 3); },
       "its page data is cut short"},
      {"data after the last page", [&](std::string& s) { s += "tail"; }, "data after the last page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so damage does not add up and the offsets in layout still hold.
    std::string bytes = dat;
    c.change(bytes);
    const std::string error = Load(Resealed(bytes));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(error.rfind((dir / "Set.dat").string(), 0), 0u) << "the message names the file: " << error;
  }
}

// A file of the earlier version says so, and how to make it again.
TEST_F(DatFormat, AnEarlierVersionNamesTheCommandThatRebuildsIt) {
  std::string old = dat;
  // The version is in the header, outside the checksummed payload, so this copy needs no
  // resealing.
  Put<std::uint32_t>(old, 8, 1);
  const std::string error = Load(old);
  const std::string expected = (dir / "Set.dat").string() +
                               ": tracker data version 1 is not supported (this build reads version 2); the data must "
                               "be rebuilt from its page images: bookar tracker build --name TestBook --out " +
                               dir.string() + " --width 0.21 " + (dir / "page1.png").string() + " " +
                               (dir / "page2.png").string();
  EXPECT_EQ(error, expected);
}

TEST_F(DatFormat, TheWriterRefusesWhatItCannotStore) {
  TrackerData data;
  std::string error;
  ASSERT_TRUE(LoadTrackerData(Book().xml, &data, &error)) << error;
  struct Case {
    const char* what;
    std::function<void(PageFeatures&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"a size that is not a number", [](PageFeatures& p) { p.keypoints[0].size = std::nanf(""); },
       "page page2 has a keypoint whose size or angle cannot be stored"},
      {"an infinite angle", [](PageFeatures& p) { p.keypoints[0].angle = INFINITY; },
       "page page2 has a keypoint whose size or angle cannot be stored"},
      {"a keypoint off the page", [](PageFeatures& p) { p.keypoints[3].x = -1; }, "page page2 has a keypoint outside the page"},
      {"a tracking point on the border", [](PageFeatures& p) { p.trackPoints[0][0] = {1, 1}; },
       "page page2 has a tracking point outside its pyramid level"},
      {"a colour reference", [](PageFeatures& p) { cv::cvtColor(p.reference, p.reference, cv::COLOR_GRAY2BGR); },
       "page page2 has no grey reference image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copied pages share their reference pixels with data. The colour case still leaves data
    // grey, because cvtColor allocates a new buffer when the channel count changes.
    std::vector<PageFeatures> pages = data.pages;
    pages[1].keypoints = data.pages[1].keypoints;
    pages[1].trackPoints = data.pages[1].trackPoints;
    // Changing the second page also shows that the message names the page at fault and not simply
    // the first.
    c.change(pages[1]);
    std::string bytes;
    EXPECT_FALSE(EncodeFeatures(pages, "x.dat", &bytes, &error));
    EXPECT_NE(error.find(std::string("x.dat: ") + c.expected), std::string::npos) << error;
  }
  // An angle of a full turn or more is the same direction.
  std::vector<PageFeatures> pages = data.pages;
  // 725 is two full turns of 360 plus 5, so 5 should come back.
  pages[0].keypoints[0].angle = 725;
  std::string bytes;
  ASSERT_TRUE(EncodeFeatures(pages, "x.dat", &bytes, &error)) << error;
  std::vector<PageFeatures> again;
  ASSERT_TRUE(ParseFeatures(bytes, "x.dat", &again, &error)) << error;
  EXPECT_NEAR(again[0].keypoints[0].angle, 5, 0.01);
}

// Tracking points are stored: loading does not look for them again, and a
// page without them (written by code that made none) gets them on writing.
TEST_F(DatFormat, TrackingPointsAreStored) {
  TrackerData data;
  std::string error;
  ASSERT_TRUE(LoadTrackerData(Book().xml, &data, &error)) << error;
  const PageFeatures& p = data.pages[0];
  const std::vector<cv::Mat> pyramid = ReferencePyramid(p.reference);
  // There is one list of tracking points per pyramid level, including levels where the list may be
  // short.
  ASSERT_EQ(p.trackPoints.size(), pyramid.size());
  EXPECT_GT(p.trackPoints[0].size(), 20u);
  std::vector<PageFeatures> pages = data.pages;
  // Without its lists the page can get points only from the writer; parsing the bytes again shows
  // that they were stored.
  pages[0].trackPoints.clear();
  std::string bytes;
  ASSERT_TRUE(EncodeFeatures(pages, "x.dat", &bytes, &error)) << error;
  std::vector<PageFeatures> again;
  ASSERT_TRUE(ParseFeatures(bytes, "x.dat", &again, &error)) << error;
  EXPECT_EQ(again[0].trackPoints.size(), pyramid.size());
  EXPECT_GT(again[0].trackPoints[0].size(), 20u);
}

}  // namespace
}  // namespace bookar::tracking
