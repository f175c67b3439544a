#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <thread>

#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

DocMap AllTypes() {
  return {{"null", nullptr},
          {"bool", true},
          {"int", std::int64_t(0)},
          {"big", std::numeric_limits<std::int64_t>::max()},
          {"small", std::numeric_limits<std::int64_t>::min()},
          {"double", 0.1},
          {"whole double", 2.0},
          {"inf", std::numeric_limits<double>::infinity()},
          {"text", "Mia \"the\" 'explorer' \xC3\xA9\xF0\x9F\x9A\x80"},
          {"empty", ""},
          {"map", DocMap{{"n", 1}, {"d", 1.5}, {"list", DocArray{1, "a", false, nullptr}}}},
          {"array", DocArray{DocMap{{"x", 3}}, 4.25}},
          {"x'); DROP TABLE fields; --", "a field name is only ever a bound value"}};
}

TEST_F(StoreTest, TypedValuesSurviveWriteReadAndReopen) {
  DocumentRef ref = Store().Collection("AppProgress").Document("doc1");
  ASSERT_TRUE(Write(ref, AllTypes()).IsSucceeded());
  for (int pass = 0; pass < 2; ++pass) {
    auto r = Read(ref);
    ASSERT_TRUE(r.IsSucceeded()) << r.ErrorText();
    EXPECT_TRUE(r.Value().Exists());
    EXPECT_EQ(r.Value().Id(), "doc1");
    EXPECT_EQ(r.Value().Reference(), ref);
    EXPECT_EQ(r.Value().ToMap(), AllTypes());
    EXPECT_TRUE(r.Value().Field("int")->IsInteger());
    EXPECT_TRUE(r.Value().Field("whole double")->IsDouble());
    Close();
    Open();
    ref = Store().Collection("AppProgress").Document("doc1");
  }
  // NaN cannot compare equal, so it is checked apart.
  ASSERT_TRUE(Write(ref, {{"nan", std::nan("")}}).IsSucceeded());
  auto r = Read(ref);
  ASSERT_TRUE(r.Value().Field("nan") && r.Value().Field("nan")->IsDouble());
  EXPECT_TRUE(std::isnan(*r.Value().Field("nan")->Double()));
}

TEST_F(StoreTest, SetMergeOverwritesNamedFieldsAndKeepsTheRest) {
  DocumentRef ref = Store().Collection("AppProgress").Document("p");
  ASSERT_TRUE(Write(ref, {{"ParentId", "u1"}, {"ChildId", "c1"}, {"OtherApp", 40}}).IsSucceeded());
  ASSERT_TRUE(Write(ref, {{"MyApp", 5}, {"OtherApp", "forty"}}).IsSucceeded());
  ASSERT_TRUE(Write(ref, {}).IsSucceeded());  // an empty map changes nothing
  DocMap want{{"ParentId", "u1"}, {"ChildId", "c1"}, {"OtherApp", "forty"}, {"MyApp", 5}};
  EXPECT_EQ(Read(ref).Value().ToMap(), want);

  DocumentRef empty = Store().Collection("Apps").Document("e");
  ASSERT_TRUE(Write(empty, {}).IsSucceeded());
  EXPECT_TRUE(Read(empty).Value().Exists());
  EXPECT_EQ(Run(Store().Collection("Apps")).Value().Count(), 1u);
}

TEST_F(StoreTest, MissingDocumentsAndGeneratedIds) {
  auto missing = Read(Store().Collection("Devices").Document("samsung SM-G950F"));
  ASSERT_TRUE(missing.IsSucceeded());
  EXPECT_FALSE(missing.Value().Exists());
  EXPECT_TRUE(missing.Value().ToMap().empty());

  CollectionRef c = Store().Collection("AppExpProgress");
  DocumentRef a = c.Document(), b = c.Document();
  EXPECT_EQ(a.Id().size(), 20u);
  EXPECT_NE(a.Id(), b.Id());
  EXPECT_EQ(a.CollectionName(), "AppExpProgress");
  // A new reference is only a name until its first write.
  EXPECT_TRUE(Run(c).Value().Empty());
  ASSERT_TRUE(Write(a, {{"AppId", "book"}}).IsSucceeded());
  EXPECT_EQ(Run(c).Value().Count(), 1u);
}

TEST_F(StoreTest, ChainedEqualityQueries) {
  CollectionRef c = Store().Collection("AppProgress");
  struct Doc { const char* id; DocMap fields; };
  const Doc docs[] = {
      {"a", {{"ParentId", "p1"}, {"ChildId", "c1"}, {"AppId", "x"}}},
      {"b", {{"ParentId", "p1"}, {"ChildId", "c2"}}},
      {"c", {{"ParentId", "p2"}, {"ChildId", "c1"}}},
      {"d", {{"ParentId", 5}}},
      {"e", {{"ParentId", 5.0}}},
      {"f", {{"ParentId", "5"}, {"Done", true}}},
      {"g", {{"ParentId", nullptr}, {"Done", 1}}},
      {"h", {{"Tags", DocArray{"a", 1}}}},
  };
  for (const auto& d : docs) ASSERT_TRUE(Write(c.Document(d.id), d.fields).IsSucceeded());
  // Written to another collection: never matches.
  ASSERT_TRUE(Write(Store().Collection("Apps").Document("z"), {{"ParentId", "p1"}}).IsSucceeded());

  struct Case { std::vector<FieldFilter> filters; std::vector<std::string> ids; };
  const Case cases[] = {
      {{}, {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {{{"ParentId", "p1"}}, {"a", "b"}},
      {{{"ParentId", "p1"}, {"ChildId", "c1"}}, {"a"}},
      {{{"ChildId", "c1"}, {"ParentId", "p1"}}, {"a"}},
      {{{"ParentId", "p1"}, {"ChildId", "c1"}, {"AppId", "x"}}, {"a"}},
      {{{"ParentId", "p1"}, {"ChildId", "c1"}, {"AppId", "y"}}, {}},
      {{{"ChildId", "c1"}}, {"a", "c"}},
      {{{"ParentId", 5}}, {"d", "e"}},      // numbers match by value
      {{{"ParentId", 5.0}}, {"d", "e"}},
      {{{"ParentId", "5"}}, {"f"}},         // a string never matches a number
      {{{"ParentId", nullptr}}, {"g"}},
      {{{"Done", true}}, {"f"}},            // a bool is not the integer 1
      {{{"Done", 1}}, {"g"}},
      {{{"Tags", DocArray{"a", 1}}}, {"h"}},
      {{{"ParentId", "nobody"}}, {}},
      {{{"Missing", "p1"}}, {}},
  };
  for (const auto& k : cases) {
    Query q = c;
    std::string text;
    for (const auto& f : k.filters) {
      q = q.WhereEqualTo(f.field, f.value);
      text += f.field + "=" + ToText(f.value) + " ";
    }
    auto r = Run(q);
    ASSERT_TRUE(r.IsSucceeded()) << r.ErrorText();
    std::vector<std::string> ids;
    for (const auto& d : r.Value().Documents()) {
      ids.push_back(d.Id());
      EXPECT_EQ(d.Reference(), c.Document(d.Id()));
    }
    EXPECT_EQ(ids, k.ids) << text;
  }
  auto a = Run(c.WhereEqualTo("AppId", "x"));
  ASSERT_EQ(a.Value().Count(), 1u);
  EXPECT_EQ(a.Value().Documents()[0].ToMap(), docs[0].fields);
}

// Handlers run only from the queue, on the draining thread, in request order.
TEST_F(StoreTest, CompletionsRunOnTheMainThreadInRequestOrder) {
  CollectionRef c = Store().Collection("AppExpProgress");
  std::vector<int> order;
  std::thread::id main = std::this_thread::get_id();
  bool offThread = false;
  auto mark = [&](int i) {
    offThread |= std::this_thread::get_id() != main;
    order.push_back(i);
  };
  for (int i = 0; i < 30; ++i) {
    DocumentRef ref = c.Document("d" + std::to_string(i % 4));
    if (i % 3 == 0) ref.SetMerge({{"n", i}}, [&, i](const TaskOutcome& r) { EXPECT_TRUE(r.IsSucceeded()); mark(i); });
    if (i % 3 == 1) ref.GetSnapshot([&, i](const auto& r) { EXPECT_TRUE(r.IsSucceeded()); mark(i); });
    if (i % 3 == 2) c.WhereEqualTo("n", i - 2).GetSnapshot([&, i](const auto& r) {
      // The write just before this query has been applied.
      EXPECT_EQ(r.Value().Count(), 1u);
      mark(i);
    });
  }
  backend->WaitForIdle();
  EXPECT_TRUE(order.empty()) << "nothing runs before the queue is drained";
  queue.Drain();
  std::vector<int> want(30);
  for (int i = 0; i < 30; ++i) want[i] = i;
  EXPECT_EQ(order, want);
  EXPECT_FALSE(offThread);
}

TEST_F(StoreTest, BadRequestsFailWithAReason) {
  auto noId = Write(Store().Collection("Apps").Document(""), {{"x", 1}});
  EXPECT_TRUE(noId.IsFaulted());
  EXPECT_NE(noId.ErrorText().find("document id is empty"), std::string::npos);
  auto noField = Write(Store().Collection("Apps").Document("a"), {{"", 1}});
  EXPECT_NE(noField.ErrorText().find("empty field"), std::string::npos);
  auto noCollection = Run(Store().Collection(""));
  EXPECT_NE(noCollection.ErrorText().find("collection name is empty"), std::string::npos);
  auto badText = Write(Store().Collection("Apps").Document("a"), {{"m", DocMap{{"k", "\xff\xfe"}}}});
  EXPECT_NE(badText.ErrorText().find("not valid UTF-8"), std::string::npos) << badText.ErrorText();
  EXPECT_FALSE(Read(Store().Collection("Apps").Document("a")).Value().Exists());

  // A reference that outlives its store fails at once instead of crashing.
  DocumentRef stale = Store().Collection("Apps").Document("a");
  Close();
  std::optional<TaskOutcome> r;
  stale.SetMerge({{"x", 1}}, [&](const TaskOutcome& o) { r = o; });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ErrorText(), kStoreClosedError);
  EXPECT_TRUE(stale.Parent().Document().IsEmpty());
}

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
