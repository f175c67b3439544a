#include <sqlite3.h>

#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

// The document behaviour both backends share (typed values, merges, missing
// documents, queries, completion order, bad requests) is one table of cases
// run on each: tests/backends/hosted/contract_test.cpp. What is SQLite's own
// stays here.

// A row that another program damaged fails the request that reads it, with a
// text that says where; the rest of the store stays readable.
TEST_F(StoreTest, MalformedRowsAreReportedNotGuessed) {
  CollectionRef c = Store().Collection("ChildInfo");
  ASSERT_TRUE(Write(c.Document("good"), {{"ParentId", "p"}, {"ChildNick", "Mia"}}).IsSucceeded());
  ASSERT_TRUE(Write(c.Document("bad"), {{"ParentId", "p"}, {"ChildNick", "Leo"}}).IsSucceeded());
  Close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DatabaseFile(settings).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE fields SET type = 2 WHERE doc_id = 'bad' AND name = 'ChildNick'",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  // A map nested far deeper than any client means (the reader must not overflow).
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "[\"m\",{\"k\":";
  deep += "[\"n\"]";
  for (int i = 0; i < 20000; ++i) deep += "}]";
  std::string insert = "INSERT INTO documents VALUES('ChildInfo', 'deep');"
                       "INSERT INTO fields VALUES('ChildInfo', 'deep', 'ParentId', 4, 'q');"
                       "INSERT INTO fields VALUES('ChildInfo', 'deep', 'ChildNick', 5, '" + deep + "')";
  ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  Open();
  c = Store().Collection("ChildInfo");
  auto bad = Read(c.Document("bad"));
  EXPECT_TRUE(bad.IsFaulted());
  EXPECT_NE(bad.ErrorText().find("ChildInfo/bad is malformed: field \"ChildNick\""), std::string::npos)
      << bad.ErrorText();
  EXPECT_TRUE(Run(c.WhereEqualTo("ParentId", "p")).IsFaulted());
  auto deepRead = Read(c.Document("deep"));
  EXPECT_NE(deepRead.ErrorText().find("ChildInfo/deep is malformed: field \"ChildNick\" cannot be read: "),
            std::string::npos) << deepRead.ErrorText().substr(0, 300);
  EXPECT_NE(deepRead.ErrorText().find("nested more than 100 deep"), std::string::npos);
  EXPECT_TRUE(Run(c.WhereEqualTo("ParentId", "q")).IsFaulted());
  auto good = Read(c.Document("good"));
  ASSERT_TRUE(good.IsSucceeded()) << good.ErrorText();
  EXPECT_EQ(good.Value().ToMap(), (DocMap{{"ParentId", "p"}, {"ChildNick", "Mia"}}));
}

}  // namespace
}  // namespace bookar::test
