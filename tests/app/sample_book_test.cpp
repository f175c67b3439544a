// The sample book end to end: its demo script through the runner from the
// splash, as `make demo` runs it, with what a reader of the log relies on.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/database_manager.h"
#include "accounts/login_manager.h"
#include "accounts/parent_data.h"
#include "app/accounts_cli.h"
#include "app/runner.h"
#include "platform/content/registry.h"
#include "shell/registration.h"
#include "vr/registration.h"
#include "support/source_dir.h"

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
    ResetRunState();
  }
  // The class-wide state a run of the app starts with (other runs in this
  // process may have left theirs).
  static void ResetRunState() {
    DatabaseManager::Shutdown();
    ParentData::ResetState();
    LoginManager::ResetState();
  }
  void TearDown() override {
    unsetenv("BOOKAR_DATA_DIR");
    ResetRunState();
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

// The demo's parent and children, made as scripts/demo-accounts makes them.
void MakeDemoAccounts(const fs::path& data, const fs::path& book) {
  std::vector<std::string> base = {"--data", data.string(), "--project", book.string()};
  auto run = [&](std::vector<std::string> more, const std::string& input = "") {
    std::istringstream in(input);
    std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    int status = RunAccountsCommand(args);
    std::cin.rdbuf(saved);
    ASSERT_EQ(status, 0);
  };
  run({"create-parent", "demo.parent@example.com"}, "little-science-demo\n");
  run({"add-child", "demo.parent@example.com", "Mia"});
  run({"add-child", "demo.parent@example.com", "Leo"});
}

fs::path BookToCheck() { return ::bookar::testing::SourceDir() / "content" / "sample-book"; }

TEST_F(SampleBookTest, TheDemoRunsFromTheSplashThroughThePages) {
  fs::path book = BookToCheck();
  MakeDemoAccounts(data, book);
  RunOptions options;
  options.project = book.string();
  options.scene = "Splash";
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
      "] FOCUS UH?True",              // refused: the pop-up
      "] FOCUS UH?True",              // refused again: the settings page
      "] FOCUS UH?True",              // granted
      "] Querying info for device: Sample Phone",
      "] Loaded DPI: 420",
      "] Application Persistent Data Path: ",
      "] ANDROID",
      "] login success",
      "] Populating list",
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
      "] saving progress",
      "] trackable = page1",          // in the experiment menu's AR scene
      "] Run ended at 107.000 s after 6420 frames",
  });
  // The menu was loaded 4 s (and a frame or two) after the device information.
  EXPECT_NE(log.find("[   5.050] Loaded DPI: 420"), std::string::npos) << log;
  EXPECT_NE(log.find("[   9.083] Application Persistent Data Path: "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(data / "books" / "LittleScienceBook" / "TrackerData" / "SampleBook.dat"));
  std::ifstream dumpFile(options.dumpFile);
  auto dump = nlohmann::json::parse(dumpFile);
  EXPECT_EQ(dump["scene"], "ScienceAR_01");
  EXPECT_EQ(dump["frame"], 6420);
  ASSERT_EQ(dump["device"]["startedActivities"].size(), 1u);
  EXPECT_EQ(dump["device"]["startedActivities"][0]["data"], "package:com.bookar.headless");
  EXPECT_EQ(dump["device"]["quitRequested"], false);
}

// "No" on the permission pop-up quits the app, which ends the run.
TEST_F(SampleBookTest, NoOnThePermissionPopupEndsTheRun) {
  fs::path script = data / "quit.script";
  std::ofstream(script) << "start permission android.permission.CAMERA denied\n"
                           "1     press      Canvas/Popup/No\n"
                           "30    say        never reached\n";
  RunOptions options;
  options.project = BookToCheck().string();
  options.scene = "Splash";
  options.script = script.string();
  std::ostringstream out;
  int status;
  {
    BookRunner runner(options, out);
    ASSERT_TRUE(runner.Prepare()) << out.str();
    status = runner.Run();
  }
  EXPECT_EQ(status, 0) << out.str();
  ExpectInOrder(out.str(), {"] FOCUS UH?True", "[   1.000] The app quit.", "] Run ended at 1.000 s"});
  EXPECT_EQ(out.str().find("never reached"), std::string::npos);
}

TEST(SampleBookScript, StartLinesComeBeforeTimedLines) {
  ScriptCommands commands;
  commands.Add("say", {1, -1, "TEXT", [](auto&) { return TaskOutcome::Success(); }});
  std::vector<ScriptLine> lines;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseScript("start say a\nstart say b\n0 say c\n", "ok.script", commands, lines, errors));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].atStart && lines[1].atStart && !lines[2].atStart);
  lines.clear();
  EXPECT_FALSE(ParseScript("1 say a\nstart say b\n", "late.script", commands, lines, errors));
  EXPECT_EQ(errors, std::vector<std::string>{"late.script:2: a start line comes before every timed line"});
}

}  // namespace
}  // namespace bookar
