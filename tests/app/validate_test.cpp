/*
 * Runs ValidateBook on the sample book as it stands, then on temporary copies damaged on purpose,
 * and checks the status and the text of the report. Each damaging test makes its own copy, edits
 * or removes files in it, validates it and looks for messages that join file, JSON path and
 * problem. The edits match exact text and the paths hold positions, so a change to the sample
 * book's JSON can require a change here.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "app/runner.h"
#include "platform/content/registry.h"
#include "support/source_dir.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

fs::path BookToValidate() { return ::bookar::testing::SourceDir() / "content" / "sample-book"; }

// A file that cannot be opened reads as an empty string, which Replace then reports as missing
// text.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Changes the first occurrence only. The assertion stops a test from passing on an undamaged copy,
// but it returns from this helper alone and the calling test carries on. The temporary output
// stream closes at the end of its statement, so the new text is on disk on return.
void Replace(const fs::path& p, const std::string& from, const std::string& to) {
  std::string text = ReadText(p);
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(p) << text;
}

class ValidateTest : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so it is emptied even after a failed assertion.
  void TearDown() override { ComponentRegistry::Get().Clear(); }
};

TEST_F(ValidateTest, TheSampleBookIsValid) {
  std::ostringstream out;
  EXPECT_EQ(ValidateBook(BookToValidate().string(), out), 0) << out.str();
}

TEST_F(ValidateTest, ABrokenCopyReportsEachProblemWithFileAndPath) {
  fs::path copy = fs::temp_directory_path() / ("bookar-validate-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  // Without the recursive option only the files at the top of the book would be copied, not
  // scenes, audio or tracking.
  fs::copy(BookToValidate(), copy, fs::copy_options::recursive);
  fs::path scene = copy / "scenes" / "ar-book.json";
  Replace(scene, "\"usesReticle\": true}", "\"usesReticel\": true}");       // a misspelt field
  Replace(scene, "{\"type\": \"CameraBackgroundBehaviour\"}", "{\"type\": \"CameraBackground\"}");  // unknown type
  Replace(scene, "\"reticle\": \"Canvas/Reticle\"", "\"reticle\": \"Canvas/Retcile\"");           // dangling reference
  std::ostringstream out;
  EXPECT_NE(ValidateBook(copy.string(), out), 0);
  std::string report = out.str();
  // Positions in the path count from 0: this is the sixth object, its first child, and that
  // child's third component.
  EXPECT_NE(report.find("scenes/ar-book.json: /objects/5/children/0/components/2/usesReticel: unknown field "
                        "'usesReticel' of ExperienceControl (did you mean 'usesReticle'?)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("scenes/ar-book.json: /objects/0/components/1/type: unknown component type 'CameraBackground'"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("scenes/ar-book.json: /objects/0/components/3/reticle: dangling reference: no object at "
                        "'Canvas/Retcile'"),
            std::string::npos)
      << report;
  // One problem per edit: the unknown component type, for example, must not set off further
  // messages.
  EXPECT_NE(report.find("3 problem(s)"), std::string::npos) << report;
  fs::remove_all(copy);
}

TEST_F(ValidateTest, TwoPagesWithOneTargetNameAreAnError) {
  fs::path copy = fs::temp_directory_path() / ("bookar-validate-targets-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::copy(BookToValidate(), copy, fs::copy_options::recursive);
  // The second page takes the first one's name, so the problem is reported at page2's component
  // and points back to page1's.
  Replace(copy / "scenes" / "ar-book.json", "\"targetName\": \"page2\"", "\"targetName\": \"page1\"");
  std::ostringstream out;
  EXPECT_NE(ValidateBook(copy.string(), out), 0);
  EXPECT_NE(out.str().find("/objects/5/children/1/components/0/targetName: two ImageTargetBehaviour components have "
                           "targetName 'page1' (the first at /objects/5/children/0/components/0)"),
            std::string::npos)
      << out.str();
  fs::remove_all(copy);
}

TEST_F(ValidateTest, AssetProblemsNameTheCatalogueEntry) {
  fs::path copy = fs::temp_directory_path() / ("bookar-validate-assets-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::copy(BookToValidate(), copy, fs::copy_options::recursive);
  // The catalogue entry Pop stays, so the problem is reported at the entry that names the file.
  fs::remove(copy / "audio" / "pop.wav");
  Replace(copy / "assets.json", "\"operation\": \"ScaleObjectOut\"", "\"operation\": \"ScaleObjectOutt\"");
  std::ostringstream out;
  EXPECT_NE(ValidateBook(copy.string(), out), 0);
  std::string report = out.str();
  EXPECT_NE(report.find("assets.json: /audio/Pop/file: missing asset file 'audio/pop.wav'"), std::string::npos) << report;
  EXPECT_NE(report.find("assets.json: /timelines/SunShow/tracks/2/clips/1/operation: 'TimelineEventHelper' has no "
                        "bindable operation 'ScaleObjectOutt'"),
            std::string::npos)
      << report;
  fs::remove_all(copy);
}

// A WAV file with a header and no samples.
std::string EmptyWav() {
  std::string h = "RIFF";
  // WAV numbers are stored lowest byte first: 36 becomes the bytes 24 00 00 00 in hexadecimal.
  auto le32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i)); };
  auto le16 = [&](std::uint16_t v) { h += static_cast<char>(v), h += static_cast<char>(v >> 8); };
  // The size of all that follows this field: 4 for WAVE, 8 + 16 for the format chunk, 8 for the
  // data chunk's header and 0 for samples.
  le32(36);
  h += "WAVEfmt ";
  // Plain PCM, one channel, 8000 samples a second of 16 bits, hence 8000 x 2 = 16000 bytes a
  // second and 2 bytes per sample.
  le32(16), le16(1), le16(1), le32(8000), le32(16000), le16(2), le16(16);
  h += "data";
  le32(0);
  return h;
}

// A JPEG whose header claims 60000 x 60000 pixels.
std::string HugeJpeg() {
  // Starting from a really encoded 8 x 8 picture keeps the rest of the file well formed; only the
  // claimed size is false.
  std::vector<std::uint8_t> b;
  cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(128)), b);
  // Skips the two-byte start marker, and the bound keeps b[i + 8] inside the data. FF C0 opens the
  // frame header: two length bytes and one precision byte follow, then height and width, high byte
  // first.
  for (std::size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = b[i + 7] = 0xEA;  // 60000 = 0xEA60
      b[i + 6] = b[i + 8] = 0x60;
      break;
    }
  return std::string(b.begin(), b.end());
}

TEST_F(ValidateTest, MediaThatCannotRunIsAnErrorNamingTheAsset) {
  fs::path copy = fs::temp_directory_path() / ("bookar-validate-media-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::copy(BookToValidate(), copy, fs::copy_options::recursive);
  // Binary mode keeps the bytes from being changed as line ends on platforms that translate them.
  std::ofstream(copy / "tracking" / "pages" / "page1.jpg", std::ios::binary | std::ios::trunc) << HugeJpeg();
  std::ofstream(copy / "audio" / "pop.wav", std::ios::binary | std::ios::trunc) << EmptyWav();
  std::ostringstream out;
  EXPECT_NE(ValidateBook(copy.string(), out), 0);
  std::string report = out.str();
  // The expected text stops at "pixels", so the rest of the message may change freely.
  EXPECT_NE(report.find("assets.json: /textures/Page1/file: unreadable image: the picture is too large (60000x60000 "
                        "pixels"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("assets.json: /audio/Pop/file: unreadable sound file: the sound has no samples"),
            std::string::npos)
      << report;
  fs::remove_all(copy);
}

}  // namespace
}  // namespace bookar
