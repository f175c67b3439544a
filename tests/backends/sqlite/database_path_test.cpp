// The store's file stays in the data folder, whatever a book's backend.json
// says, as the project id's file does.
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

}  // namespace
}  // namespace bookar::test
