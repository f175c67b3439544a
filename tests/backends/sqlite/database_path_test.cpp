// The store's file stays in the data folder, whatever a book's backend.json
// says, as the project id's file does.
#include <sys/stat.h>

#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

TEST(DatabasePath, APathOutOfTheDataFolderIsRefused) {
  TempDir dir;
  SettingsSources s;
  s.projectDir = dir.path / "book";
  s.readUserConfig = false;
  s.dataDir = dir.path / "data";
  std::filesystem::create_directories(s.projectDir);
  for (const char* path : {"../elsewhere.db", "/tmp/elsewhere.db", "stores/../../x.db"}) {
    SCOPED_TRACE(path);
    std::ofstream(s.projectDir / "backend.json")
        << R"({"applicationId":"app","apiKey":"key","projectId":"book","databasePath":")" << path << "\"}";
    auto r = LoadSqliteSettings(s);
    ASSERT_FALSE(r.IsSucceeded());
    EXPECT_NE(r.ErrorText().find("\"databasePath\" in " + (s.projectDir / "backend.json").string() +
                                 " must be a path inside the data folder"),
              std::string::npos)
        << r.ErrorText();
  }
}

// A FIFO in the settings file's place would block the run for ever.
TEST(DatabasePath, ASettingsFileThatIsNoRegularFileIsRefused) {
  TempDir dir;
  SettingsSources s;
  s.projectDir = dir.path / "book";
  s.readUserConfig = false;
  s.dataDir = dir.path / "data";
  std::filesystem::create_directories(s.projectDir);
  ASSERT_EQ(::mkfifo((s.projectDir / "backend.json").c_str(), 0600), 0);
  auto r = LoadSqliteSettings(s);
  ASSERT_FALSE(r.IsSucceeded());
  EXPECT_EQ(r.ErrorText(), "Cannot read the settings file " + (s.projectDir / "backend.json").string() +
                               ": a FIFO, not a regular file");
}

}  // namespace
}  // namespace bookar::test
