// Files that are not a usable store: every request fails with a reason that
// names the file, and the file is left exactly as it was.
#include <sqlite3.h>

#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

// Runs its statements on a connection of its own, outside the store. sqlite3_open makes the file
// if there is none.
void Sql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class OpenTest : public StoreTest {
 protected:
  void SetUp() override {}  // each case prepares the file first

  // Needs the file in place and no backend open on it. The bytes are taken before Open and
  // compared after Close, so a change made while opening, answering requests or shutting down
  // would show.
  void ExpectUnusable(const std::string& why) {
    std::string before = ReadFile(DatabaseFile(settings));
    Open();
    std::string error = backend->OpenError();
    EXPECT_NE(error.find("Cannot open the account store " + DatabaseFile(settings).string()), std::string::npos)
        << error;
    EXPECT_NE(error.find(why), std::string::npos) << error;
    // After a failed open, a write and a query must both answer with the very text that OpenError
    // gave.
    auto w = Write(Store().Collection("Apps").Document("a"), {{"x", 1}});
    EXPECT_EQ(w.ErrorText(), error);
    EXPECT_EQ(Run(Store().Collection("Apps")).ErrorText(), error);
    EXPECT_FALSE(backend->auth->CurrentUser().has_value());
    Close();
    // A plain == keeps a failure from printing the whole binary file, as EXPECT_EQ would.
    EXPECT_TRUE(ReadFile(DatabaseFile(settings)) == before) << "the file was changed";
  }
};

TEST_F(OpenTest, NotADatabase) {
  std::ofstream(DatabaseFile(settings)) << std::string(5000, 'x');
  ExpectUnusable("not a database");
}

TEST_F(OpenTest, DatabaseOfAnotherProgram) {
  Sql(DatabaseFile(settings), "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('keep me')");
  ExpectUnusable("a database of another program");
}

TEST_F(OpenTest, DamagedStore) {
  Open();
  CollectionRef c = Store().Collection("AppExpProgress");
  // 200 texts of 300 characters are 60,000 bytes, so the file reaches well past offset 12288,
  // where the damage goes.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(Write(c.Document("doc" + std::to_string(i)), {{"Experiments", std::string(300, 'a' + i % 26)}}).IsSucceeded());
  Close();  // the last connection folds the log back into the file
  {
    // Opening with in as well as out keeps the contents; out alone would empty the file.
    std::fstream f(DatabaseFile(settings), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096 * 3);  // the header of a b-tree page
    f << std::string(64, '\x5a');
  }
  ExpectUnusable("damaged");
}

TEST_F(OpenTest, SettingsThatDoNotMatchTheStore) {
  Open();
  ASSERT_TRUE(Write(Store().Collection("Apps").Document("a"), {{"x", 1}}).IsSucceeded());
  Close();
  const struct {
    BackendOptions options;
    const char* why;
  } cases[] = {
      {{"bookar-test-app", "another key", "test-project"}, "API key does not match"},
      {{"another-app", "test-api-key", "test-project"}, "belongs to application \"bookar-test-app\""},
  };
  for (const auto& k : cases) {
    settings.options = k.options;
    // Both cases must meet the file that the first Open named after the project id.
    settings.databasePath = "test-project.db";
    ExpectUnusable(k.why);
  }
  // The right settings open the store again and find the document, so the refusals cost no data.
  settings = TestSettings(dir.path);
  Open();
  EXPECT_EQ(backend->OpenError(), "");
  EXPECT_EQ(*Read(Store().Collection("Apps").Document("a")).Value().Field("x"), DocValue(1));
}

}  // namespace
}  // namespace bookar::test
