#include "platform/preferences.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/log.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("bookar-prefs-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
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

TEST_F(PreferencesTest, AnUnreadableFileIsReportedKeptAsideAndReplacedByEmptyPreferences) {
  fs::create_directories(dir);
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

}  // namespace
}  // namespace bookar
