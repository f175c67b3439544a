// The sample book end to end: its demo script through the runner, as
// `make demo` runs it, with what a reader of the log relies on.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "platform/content/registry.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

class SampleBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = fs::temp_directory_path() / ("bookar-sample-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    setenv("BOOKAR_DATA_DIR", data.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BOOKAR_DATA_DIR");
    fs::remove_all(data);
    ComponentRegistry::Get().Clear();
  }
  fs::path data;
};

// Each line must appear after the one before it.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (auto& l : lines) {
    std::size_t found = log.find(l, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << l << "\n" << log;
    at = found + l.size();
  }
}

TEST_F(SampleBookTest, TheDemoScriptRunsThroughThePages) {
  fs::path book = fs::path(std::getenv("BOOKAR_SOURCE_DIR")) / "content" / "sample-book";
  RunOptions options;
  options.project = book.string();
  options.script = (book / "demo.script").string();
  options.dumpFile = (data / "dump.json").string();
  std::ostringstream out;
  int status;
  {
    BookRunner runner(options, out);
    ASSERT_TRUE(runner.Prepare()) << out.str();
    status = runner.Run();
  }
  EXPECT_EQ(status, 0) << out.str();
  std::string log = out.str();
  EXPECT_EQ(log.find("error:"), std::string::npos) << log;
  ExpectInOrder(log, {
      "] trackable = page1",
      "] YE1.5",
      "] Pseudo Breakpoint",          // the volcano narrates
      "] Pseudo Breakpoint",          // the crystal picture narrates
      "] trackable = page2",
      "] trackable = page1",
      "] trackable = page1",          // the reloaded scene finds it again...
      "] Turning on Page1",           // ...and skips the intro
      "] trackable = page3",
      "] trackable = page3",          // after the back button's reload
      "] trackable = page4",
      "] trackable = page5",
      "] Turning on Page6",           // found again part-way through its timeline
      "] Run ended at 73.000 s after 4380 frames",
  });
  std::ifstream dumpFile(options.dumpFile);
  auto dump = nlohmann::json::parse(dumpFile);
  EXPECT_EQ(dump["scene"], "ARBook");
  EXPECT_EQ(dump["frame"], 4380);
}

}  // namespace
}  // namespace bookar
