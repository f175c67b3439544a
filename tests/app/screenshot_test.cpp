// `bookar run --render-size WxH --screenshot T:FILE`: the options, and a
// picture of the sample book drawn offscreen by the OpenGL renderer.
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

TEST(ScreenshotOptions, NeedARenderSizeAndWellFormedValues) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"book", "--render-size", "64x48", "--screenshot", "1:a.png", "--screenshot", "0.5:b.png"}, ""},
      {{"book", "--screenshot", "1:a.png"}, "--screenshot needs --render-size WxH"},
      {{"book", "--render-size", "64"}, "--render-size needs WIDTHxHEIGHT in pixels (1 to 8192), not '64'"},
      {{"book", "--render-size", "0x48"}, "--render-size needs WIDTHxHEIGHT in pixels (1 to 8192), not '0x48'"},
      {{"book", "--render-size", "64x48x"}, "--render-size needs WIDTHxHEIGHT in pixels (1 to 8192), not '64x48x'"},
      {{"book", "--render-size", "64x48", "--screenshot", "a.png"}, "--screenshot needs TIME:FILE, not 'a.png'"},
      {{"book", "--render-size", "64x48", "--seconds", "1", "--screenshot", "2:a.png"},
       "--screenshot 2:a.png lies after the end of the run (--seconds 1)"},
  };
  // An empty error string stands for acceptance, so comparing the texts serves both kinds of case:
  // an accepted command line must leave no error text, a refused one must give exactly this
  // message.
  for (const Case& c : cases) {
    TaskResult<RunOptions> parsed = ParseRunOptions(c.args);
    bool ok = parsed.IsSucceeded();
    const RunOptions& o = parsed.Value();
    EXPECT_EQ(ok, c.error.empty()) << c.args.back();
    EXPECT_EQ(parsed.ErrorText(), c.error);
    if (ok) {
      EXPECT_EQ(o.renderWidth, 64);
      EXPECT_EQ(o.renderHeight, 48);
      // The options give 1:a.png before 0.5:b.png, so b.png at index 0 shows that the parser sorts
      // by time. The size is asserted first because index 0 needs a list that is not empty.
      ASSERT_EQ(o.screenshots.size(), 2u);
      EXPECT_EQ(o.screenshots[0].file, "b.png");  // in time order
    }
  }
}

TEST(Screenshot, TheSampleBookIsDrawnIntoAPictureOfTheRenderSize) {
  // The process id keeps test processes that run side by side out of each other's directory;
  // leftovers under a reused id are cleared next.
  fs::path dir = fs::temp_directory_path() / ("bookar-shot-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  setenv("BOOKAR_DATA_DIR", dir.c_str(), 1);
  RunOptions o;
  o.project = (::bookar::testing::SourceDir() / "content" / "sample-book").string();
  o.seconds = 0.5;
  o.renderWidth = 80;
  o.renderHeight = 60;
  // The shot is due at 0.5 s, the very end of the run, so this also covers the boundary.
  o.screenshots.push_back({0.5, (dir / "shot.png").string()});
  std::ostringstream out;
  BookRunner runner(o, out);
  ASSERT_TRUE(runner.Prepare()) << out.str();
  EXPECT_EQ(runner.Run(), 0) << out.str();
  Image img;
  std::string error;
  // Decoding shows that a readable picture was written, not merely a file. The unequal sides would
  // give away a swap of width and height.
  ASSERT_TRUE(MakeMediaDecoder()->DecodeImage((dir / "shot.png").string(), img, error)) << error;
  EXPECT_EQ(img.width, 80);
  EXPECT_EQ(img.height, 60);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bookar
