// `bookar run --render-size WxH --record FILE`: every drawn frame goes into
// a video at the run's frame rate, and a file that cannot be written is an
// error before the run starts.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "backends/media/media_decoder.h"
#include "support/source_dir.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

// Records a short run of the sample book to a video, then decodes the file and compares it with
// the run's settings and with a screenshot of its last frame. A second test checks that unusable
// targets are refused in Prepare. The fixture supplies the project, scene and render size, and
// each test adds the recording file before it builds the runner. A folder named after the process
// keeps parallel test processes apart.
class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bookar-record-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("BOOKAR_DATA_DIR", dir_.c_str(), 1);
    options_.project = (::bookar::testing::SourceDir() / "content" / "sample-book").string();
    options_.scene = "ARBook";
    options_.renderWidth = 64;
    options_.renderHeight = 48;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  RunOptions options_;
};

TEST_F(Record, EveryFrameIsInTheVideoAtTheRunsFrameRate) {
  options_.seconds = 0.5;
  options_.step = 0.05;  // 10 frames
  options_.recordFile = (dir_ / "run.mp4").string();
  // Taken at the end time of the run, so it shows the same picture as the tenth recorded frame.
  options_.screenshots.push_back({0.5, (dir_ / "last.png").string()});
  std::ostringstream out;
  BookRunner runner(options_, out);
  ASSERT_TRUE(runner.Prepare()) << out.str();
  ASSERT_EQ(runner.Run(), 0) << out.str();
  EXPECT_NE(out.str().find("Recorded 10 frames to " + options_.recordFile), std::string::npos) << out.str();

  auto decoder = MakeMediaDecoder();
  std::string error;
  auto video = decoder->OpenVideo(options_.recordFile, error);
  ASSERT_TRUE(video) << error;
  EXPECT_EQ(video->info().width, 64);
  EXPECT_EQ(video->info().height, 48);
  // One frame every 0.05 s is 20 frames a second, and 10 of them last 0.5 s.
  EXPECT_DOUBLE_EQ(video->info().frameRate, 20);
  EXPECT_EQ(std::lround(video->info().duration * video->info().frameRate), 10);
  // The last frame is the last screen (within the codec's loss).
  Image frame, shot;
  // The last frame covers 0.45 s to 0.5 s; its middle avoids rounding at either edge.
  ASSERT_TRUE(video->ReadFrame(0.475, frame, error)) << error;
  ASSERT_TRUE(decoder->DecodeImage((dir_ / "last.png").string(), shot, error)) << error;
  ASSERT_EQ(frame.pixels.size(), shot.pixels.size());
  double diff = 0;
  // Pixels are four bytes and the fourth is left out. The differences are averaged over 64 * 48 *
  // 3 = 9216 values and must stay below 12 on a scale of 255.
  for (std::size_t i = 0; i < shot.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) diff += std::abs(int(frame.pixels[i + c]) - int(shot.pixels[i + c]));
  EXPECT_LT(diff / (64 * 48 * 3), 12);
}

TEST_F(Record, AVideoThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  struct Case {
    std::string file, error;
  } cases[] = {
      {(dir_ / "no-folder" / "run.mp4").string(), "no folder"},
      {dir_.string(), "not a file name"},
      {(dir_ / "run.unknown-container").string(), "FFmpeg cannot make it"},
  };
  for (const Case& c : cases) {
    options_.recordFile = c.file;
    std::ostringstream out;
    BookRunner runner(options_, out);
    EXPECT_FALSE(runner.Prepare());
    EXPECT_NE(out.str().find("bookar: cannot write the video \"" + c.file + "\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(c.error), std::string::npos) << out.str();
  }
  // The parser gets its own arguments, so the fixture's render size does not count here.
  TaskResult<RunOptions> parsed = ParseRunOptions({"book", "--record", "a.mp4"});
  EXPECT_FALSE(parsed);
  EXPECT_EQ(parsed.ErrorText(), "--record needs --render-size WxH");
}

}  // namespace
}  // namespace bookar
