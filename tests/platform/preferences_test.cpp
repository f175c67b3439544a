/*
 * Exercises Preferences against real files in the temporary folder. Values are set on one
 * instance, saved, and read through a second one built on the same path, so the checks see what
 * reached the disk. The bad-file tests put something unusable at the path before construction,
 * then expect one logged line, no stored keys and, for a regular file, a kept .corrupt neighbour.
 * Loading happens in the constructor, so a LogCapture has to exist before the Preferences it
 * listens to.
 */
#include "platform/preferences.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/log.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("bookar-prefs-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder is removed, not created, so a test that saves without creating it also shows that
    // Save makes the missing folder.
    fs::remove_all(dir);
    file = dir / "preferences.json";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, file;
};

TEST_F(PreferencesTest, ValuesSurviveASaveAndReload) {
  {
    Preferences p(file);
    p.SetString("LastSelectedChild", "child-42");
    p.SetFloat("deviceDPI", 420.5f);
    p.SetInt("runs", 3);
    EXPECT_TRUE(p.Save());
  }
  Preferences again(file);
  EXPECT_EQ(again.GetString("LastSelectedChild"), "child-42");
  EXPECT_EQ(again.GetFloat("deviceDPI"), 420.5f);
  EXPECT_EQ(again.GetInt("runs"), 3);
  EXPECT_EQ(again.GetInt("LastSelectedChild", -1), -1);  // another type reads as the fallback
  EXPECT_FALSE(again.HasKey("missing"));
  again.DeleteKey("runs");
  EXPECT_FALSE(again.HasKey("runs"));
}

// A child id written by another client need not be UTF-8; saving it must not
// fail, and it comes back byte for byte, so the child is still found.
TEST_F(PreferencesTest, TextThatIsNotUtf8IsStoredAndReadBackByteForByte) {
  // The byte 0xFF never occurs in UTF-8, and the newline cannot stand raw in a JSON string. It is
  // appended as a char because "\xFFck" would take the c as a third hex digit.
  const std::string id = std::string("Ni") + char(0xFF) + "ck\n";
  {
    Preferences p(file);
    p.SetString("LastSelectedChild", id);
    EXPECT_TRUE(p.Save());
  }
  Preferences again(file);
  EXPECT_EQ(again.GetString("LastSelectedChild"), id);
}

TEST_F(PreferencesTest, AnUnreadableFileIsReportedKeptAsideAndReplacedByEmptyPreferences) {
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Preferences reads it.
  std::ofstream(file) << "{ this is not json";
  LogCapture log;
  Preferences p(file);
  EXPECT_FALSE(p.HasKey("LastSelectedChild"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
  EXPECT_NE(log.Lines()[0].text.find("are unreadable"), std::string::npos);
  fs::path aside = file;
  aside += ".corrupt";
  EXPECT_TRUE(fs::exists(aside));  // nothing is lost
  p.SetInt("fresh", 1);
  EXPECT_TRUE(p.Save());
  EXPECT_EQ(Preferences(file).GetInt("fresh"), 1);
}

TEST_F(PreferencesTest, BadStoredValuesAndFilesAreRefusedNotTrusted) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;  // part of the logged line
    bool keptAside;      // a regular file is kept for inspection
  };
  // The text is captured by value because the returned function runs long after the parameter is
  // gone.
  auto text = [](std::string t) { return [t](const fs::path& p) { std::ofstream(p) << t; }; };
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "{\"x\": ";
  deep += "1";
  for (int i = 0; i < 10000; ++i) deep += "}";
  // 1e300 fits a double but not a float, whose largest value is about 3.4e38, while 1e999 exceeds
  // even a double. 4294967296 is 2^32, which would become 0 if merely cut to 32 bits.
  const Case cases[] = {
      {"a float beyond a float's range", text(R"({"deviceDPI": {"float": 1e300}})"), "entry 'deviceDPI' has a bad value", true},
      {"an int beyond an int's range", text(R"({"runs": {"int": 4294967296}})"), "entry 'runs' has a bad value", true},
      {"a number no double holds", text(R"({"deviceDPI": {"float": 1e999}})"), "the number 1e999 is too large", true},
      {"nesting 10,000 deep", text(deep), "nested deeper than", true},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a regular file", false},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder, not a file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case keeps an earlier case's .corrupt file from satisfying the check
    // below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make(file);
    LogCapture log;
    Preferences p(file);
    EXPECT_FALSE(p.HasKey("deviceDPI"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find(c.reason), std::string::npos) << log.Lines()[0].text;
    fs::path aside = file;
    aside += ".corrupt";
    EXPECT_EQ(fs::exists(aside), c.keptAside);
  }
}

}  // namespace
}  // namespace bookar
