// The behaviour both account backends share, as one table of cases run
// against the embedded store and against the hosted service through its
// client. Each case signs in first: the hosted service serves documents only
// to a signed-in parent.
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "backends/hosted/hosted_backend.h"
#include "backends/hosted/hosted_fixture.h"
#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

using AuthResult = TaskResult<AuthUser>;

// One backend behind the platform interfaces, and how to run its requests to
// their end without sleeping.
class Backend {
 public:
  virtual ~Backend() = default;
  // Tests fetch the store and the sign-in service through these calls each time, because Reopen()
  // replaces the objects behind them.
  virtual DocumentStore& Store() = 0;
  virtual AuthService& Auth() = 0;
  virtual void WaitForIdle() = 0;
  // Closes the clients and opens them again on the same data (a new run).
  virtual void Reopen() = 0;
  virtual void Close() = 0;
  // It sits in the base class, whose members are destroyed after those of the derived class, so it
  // outlives a backend still held in b_.
  MainThreadQueue queue;
};

class SqliteUnderTest final : public Backend {
 public:
  // The member initialisers have run before this body, so settings_ is ready. The Close() inside
  // Reopen() finds an empty optional here, and resetting that does nothing.
  SqliteUnderTest() { Reopen(); }
  DocumentStore& Store() override { return *b_->store; }
  AuthService& Auth() override { return *b_->auth; }
  void WaitForIdle() override { b_->WaitForIdle(); }
  void Close() override {
    // The backend goes before the drain, so completions it leaves on the queue run now and not in
    // the middle of the next run.
    b_.reset();
    queue.Drain();
  }
  void Reopen() override {
    Close();
    // The embedded store reads the same clock as the hosted service, so one step of ServiceNow()
    // moves time for both backends.
    settings_.clock = [] { return ServiceNow().load(); };
    b_.emplace(OpenSqliteBackend(settings_, queue));
  }

 private:
  TempDir dir_;
  // Initialised from dir_, so it must stay declared below it: members are built in the order of
  // their declaration.
  SqliteSettings settings_ = TestSettings(dir_.path);
  std::optional<SqliteBackend> b_;
};

class HostedUnderTest final : public Backend {
 public:
  HostedUnderTest() { Reopen(); }
  DocumentStore& Store() override { return *b_->store; }
  AuthService& Auth() override { return *b_->auth; }
  void WaitForIdle() override { b_->WaitForIdle(); }
  void Close() override {
    b_.reset();
    queue.Drain();
  }
  void Reopen() override {
    Close();
    // The settings are built afresh on each opening, but they name the same service and the same
    // session file. That is what carries a sign-in from one run to the next.
    HostedSettings s;
    s.serviceUrl = TestService::Get().Url();
    s.sessionFile = dir_.path / "session";
    b_.emplace(OpenHostedBackend(s, queue));
  }

 private:
  TempDir dir_;
  std::optional<HostedBackend> b_;
};

// Each case runs once per backend name with a parent of its own. StoreCalls takes this class as
// its template argument, and the friend line lets it reach protected members such as Pump() and
// Store().
class BackendContract : public ::testing::TestWithParam<std::string>, public StoreCalls<BackendContract> {
 protected:
  friend class StoreCalls<BackendContract>;
  using StoreCalls<BackendContract>::Run;  // not the test's own Run
  // The wait must come first: a drain runs only what is already queued, so the reverse order could
  // leave a completion behind.
  void Pump() {
    b->WaitForIdle();
    b->queue.Drain();
  }
  void SetUp() override {
    if (GetParam() == "hosted") {
      // The skip inside the macro returns from SetUp() at once, so b stays null and the test body
      // does not run.
      REQUIRE_CLUSTER();
      b = std::make_unique<HostedUnderTest>();
    } else {
      b = std::make_unique<SqliteUnderTest>();
    }
    email = NewEmail();
    ASSERT_TRUE(Create(email, password).IsSucceeded());
    auto in = SignIn(email, password);
    ASSERT_TRUE(in.IsSucceeded()) << in.ErrorText();
    user = in.Value();
  }
  void TearDown() override {
    // TearDown() also runs after a skipped SetUp(), where no backend was made.
    if (b) b->Close();
  }

  AuthResult Create(const std::string& e, const std::string& p) {
    // The result type is named because the callback is a generic lambda, from which it cannot be
    // deduced.
    return Await<AuthResult>([&](auto done) { b->Auth().CreateUserWithEmailAndPassword(e, p, done); });
  }
  AuthResult SignIn(const std::string& e, const std::string& p) {
    return Await<AuthResult>([&](auto done) { b->Auth().SignInWithEmailAndPassword(e, p, done); });
  }
  DocumentStore& Store() { return b->Store(); }

  std::unique_ptr<Backend> b;
  std::string email;
  const std::string password = "correct horse battery";
  AuthUser user;
};

// Values that a careless encoding would change. The largest 64-bit integer, 9223372036854775807,
// has no exact double and would round up to 9223372036854775808. 2.0 must not come back as an
// integer, and JSON has no number for infinity.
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

TEST_P(BackendContract, TypedValuesSurviveWriteReadAndReopen) {
  for (int pass = 0; pass < 2; ++pass) {
    // The reference is made again in each pass because Reopen() closes the store that the previous
    // one belongs to.
    DocumentRef ref = Store().Collection("AppProgress").Document("doc1");
    // Only the first pass writes. The second reads what the first left behind, after a reopening,
    // so it proves that the data was kept.
    if (pass == 0) {
      ASSERT_TRUE(Write(ref, AllTypes()).IsSucceeded());
    }
    auto r = Read(ref);
    ASSERT_TRUE(r.IsSucceeded()) << r.ErrorText();
    EXPECT_TRUE(r.Value().Exists());
    EXPECT_EQ(r.Value().Id(), "doc1");
    EXPECT_EQ(r.Value().Reference(), ref);
    EXPECT_EQ(r.Value().ToMap(), AllTypes());
    // These two check the stored type by itself, apart from the comparison of whole maps above.
    EXPECT_TRUE(r.Value().Field("int")->IsInteger());
    EXPECT_TRUE(r.Value().Field("whole double")->IsDouble());
    b->Reopen();  // a new run: the remembered sign-in still holds
    ASSERT_EQ(b->Auth().CurrentUser(), user);
  }
  DocumentRef ref = Store().Collection("AppProgress").Document("doc1");
  // NaN is kept out of AllTypes() because it does not equal itself, so comparing whole maps would
  // fail even after a perfect round trip.
  ASSERT_TRUE(Write(ref, {{"nan", std::nan("")}}).IsSucceeded());
  auto r = Read(ref);
  ASSERT_TRUE(r.Value().Field("nan") && r.Value().Field("nan")->IsDouble());
  EXPECT_TRUE(std::isnan(*r.Value().Field("nan")->Double()));
}

TEST_P(BackendContract, SetMergeOverwritesNamedFieldsAndKeepsTheRest) {
  DocumentRef ref = Store().Collection("ChildInfo").Document("p");
  ASSERT_TRUE(Write(ref, {{"ParentId", user.userId}, {"ChildNick", "Mia"}, {"Other", 40}}).IsSucceeded());
  // One write shows both effects of a merge: "Age" is added, and "Other" goes from the number 40
  // to the text "forty", so a field may change its type. The two fields not named here stay.
  ASSERT_TRUE(Write(ref, {{"Age", 5}, {"Other", "forty"}}).IsSucceeded());
  ASSERT_TRUE(Write(ref, {}).IsSucceeded());  // an empty map changes nothing
  DocMap want{{"ParentId", user.userId}, {"ChildNick", "Mia"}, {"Other", "forty"}, {"Age", 5}};
  EXPECT_EQ(Read(ref).Value().ToMap(), want);

  DocumentRef empty = Store().Collection("Apps").Document("e");
  // On a document that does not exist yet, the same empty write creates it, with no fields.
  ASSERT_TRUE(Write(empty, {}).IsSucceeded());
  EXPECT_TRUE(Read(empty).Value().Exists());
  // A count of one holds on the shared service too, because this test's parent sees only its own
  // family's documents.
  EXPECT_EQ(Run(Store().Collection("Apps")).Value().Count(), 1u);
}

TEST_P(BackendContract, MissingDocumentsAndGeneratedIds) {
  // A missing document is a successful read whose snapshot says it does not exist. A fault is kept
  // for requests that could not be carried out.
  auto missing = Read(Store().Collection("Devices").Document("samsung SM-G950F"));
  ASSERT_TRUE(missing.IsSucceeded()) << missing.ErrorText();
  EXPECT_FALSE(missing.Value().Exists());
  EXPECT_TRUE(missing.Value().ToMap().empty());

  CollectionRef c = Store().Collection("AppExpProgress");
  // The two ids are made by the client with no request, which is why the collection is still empty
  // below.
  DocumentRef x = c.Document(), y = c.Document();
  EXPECT_EQ(x.Id().size(), 20u);
  EXPECT_NE(x.Id(), y.Id());
  EXPECT_EQ(x.CollectionName(), "AppExpProgress");
  EXPECT_TRUE(Run(c).Value().Empty()) << "a new reference is only a name until its first write";
  ASSERT_TRUE(Write(x, {{"AppId", "book"}}).IsSucceeded());
  EXPECT_EQ(Run(c).Value().Count(), 1u);
}

TEST_P(BackendContract, ChainedEqualityQueries) {
  CollectionRef c = Store().Collection("AppProgress");
  struct Doc { const char* id; DocMap fields; };
  // Each document differs from another in one respect: "d" and "e" hold 5 as integer and as
  // double, "f" holds it as text, and "f" and "g" hold true against 1. "h" lacks the usual fields
  // and has an array.
  const Doc docs[] = {
      {"a", {{"Family", "p1"}, {"ChildId", "c1"}, {"AppId", "x"}}},
      {"b", {{"Family", "p1"}, {"ChildId", "c2"}}},
      {"c", {{"Family", "p2"}, {"ChildId", "c1"}}},
      {"d", {{"Family", 5}}},
      {"e", {{"Family", 5.0}}},
      {"f", {{"Family", "5"}, {"Done", true}}},
      {"g", {{"Family", nullptr}, {"Done", 1}}},
      {"h", {{"Tags", DocArray{"a", 1}}}},
  };
  for (const auto& d : docs) ASSERT_TRUE(Write(c.Document(d.id), d.fields).IsSucceeded());
  // The same field and value in another collection: "z" would turn up in the "p1" case if a query
  // looked beyond its own collection.
  ASSERT_TRUE(Write(Store().Collection("Apps").Document("z"), {{"Family", "p1"}}).IsSucceeded());

  // The ids are compared as an ordered list, so the documents must come back from "a" to "h" and
  // not just be the right set.
  struct Case { std::vector<FieldFilter> filters; std::vector<std::string> ids; };
  const Case cases[] = {
      {{}, {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {{{"Family", "p1"}}, {"a", "b"}},
      {{{"Family", "p1"}, {"ChildId", "c1"}}, {"a"}},
      {{{"ChildId", "c1"}, {"Family", "p1"}}, {"a"}},
      {{{"Family", "p1"}, {"ChildId", "c1"}, {"AppId", "x"}}, {"a"}},
      {{{"Family", "p1"}, {"ChildId", "c1"}, {"AppId", "y"}}, {}},
      {{{"ChildId", "c1"}}, {"a", "c"}},
      {{{"Family", 5}}, {"d", "e"}},  // numbers match by value
      {{{"Family", 5.0}}, {"d", "e"}},
      {{{"Family", "5"}}, {"f"}},  // a string never matches a number
      {{{"Family", nullptr}}, {"g"}},
      {{{"Done", true}}, {"f"}},  // a bool is not the integer 1
      {{{"Done", 1}}, {"g"}},
      {{{"Tags", DocArray{"a", 1}}}, {"h"}},
      {{{"Family", "nobody"}}, {}},
      {{{"Missing", "p1"}}, {}},
  };
  for (const auto& k : cases) {
    // The query starts as the whole collection, and each filter returns a narrower one that
    // replaces it. With no filters it stays whole, which gives the first case its eight documents.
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
  // A match brings back the whole document, including the fields that the query did not name.
  EXPECT_EQ(a.Value().Documents()[0].ToMap(), docs[0].fields);
}

// Thirty requests are sent without waiting, in turns of write, read and query. Each completion
// notes its number, and the list must come out as 0 to 29.
TEST_P(BackendContract, CompletionsRunOnTheMainThreadInRequestOrder) {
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
    // The query looks for the number written two requests earlier: request 3 writes n=3 to "d3"
    // and request 5 looks for 3. Later writes reuse the four documents, but each n is new, so
    // there is exactly one match.
    if (i % 3 == 2) c.WhereEqualTo("n", i - 2).GetSnapshot([&, i](const auto& r) {
      EXPECT_EQ(r.Value().Count(), 1u) << "the write just before this query has been applied";
      mark(i);
    });
  }
  // By now the requests are finished but their completions are only queued. An entry in the list
  // at this point would mean that one ran outside Drain().
  b->WaitForIdle();
  EXPECT_TRUE(order.empty()) << "nothing runs before the queue is drained";
  b->queue.Drain();
  std::vector<int> want(30);
  for (int i = 0; i < 30; ++i) want[i] = i;
  EXPECT_EQ(order, want);
  EXPECT_FALSE(offThread);
}

TEST_P(BackendContract, BadRequestsFailWithAReason) {
  auto noId = Write(Store().Collection("Apps").Document(""), {{"x", 1}});
  EXPECT_TRUE(noId.IsFaulted());
  EXPECT_NE(noId.ErrorText().find("document id is empty"), std::string::npos) << noId.ErrorText();
  auto noField = Write(Store().Collection("Apps").Document("a"), {{"", 1}});
  EXPECT_NE(noField.ErrorText().find("empty field"), std::string::npos) << noField.ErrorText();
  auto noCollection = Run(Store().Collection(""));
  EXPECT_NE(noCollection.ErrorText().find("collection name is empty"), std::string::npos);
  // The bytes ff and fe cannot occur in UTF-8. They sit inside a nested map, so the check has to
  // go deeper than the top-level fields.
  auto badText = Write(Store().Collection("Apps").Document("a"), {{"m", DocMap{{"k", "\xff\xfe"}}}});
  EXPECT_NE(badText.ErrorText().find("not valid UTF-8"), std::string::npos) << badText.ErrorText();
  // Two refused writes above named document "a", and neither may have left a part of itself
  // behind.
  EXPECT_FALSE(Read(Store().Collection("Apps").Document("a")).Value().Exists());

  DocumentRef stale = Store().Collection("Apps").Document("a");
  b->Close();
  // Nothing is pumped between the call and the check, so the completion must have run inside
  // SetMerge() itself.
  std::optional<TaskOutcome> r;
  stale.SetMerge({{"x", 1}}, [&](const TaskOutcome& o) { r = o; });
  // A reference that outlives its store fails at once instead of crashing.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ErrorText(), kStoreClosedError);
  // Making a new reference through a closed store gives an empty one.
  EXPECT_TRUE(stale.Parent().Document().IsEmpty());
}

TEST_P(BackendContract, SignInRulesAndTexts) {
  b->Reopen();
  EXPECT_EQ(b->Auth().CurrentUser(), user) << "the sign-in is remembered across runs";
  std::string upper = email;
  // The cast is needed because passing toupper a negative char is undefined.
  for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  auto again = SignIn(upper, password);
  ASSERT_TRUE(again.IsSucceeded()) << "addresses match without regard to case: " << again.ErrorText();
  EXPECT_EQ(again.Value(), user);

  // One row is one refused request: create chooses between making an account and signing in, and
  // text is a part of the expected message.
  struct Case { std::string email, password, text; bool create; };
  // A malformed or overlong address (312 characters here) gets the ordinary "no such user" answer
  // on sign-in, while making an account reports a bad address as such. There is just one wrong
  // password for the real address, below the three that start the throttling.
  const Case cases[] = {
      {NewEmail("nobody"), password, kNoSuchUserText, false},
      {email, "wrong password", kWrongPasswordText, false},
      {std::string(300, 'a') + "@example.com", password, kNoSuchUserText, false},
      {"no-at-sign", password, kNoSuchUserText, false},
      {email, password, "already in use", true},
      {NewEmail(), "short", "too weak", true},
      {"not an address", password, "not a valid address", true},
  };
  for (const auto& k : cases) {
    auto r = k.create ? Create(k.email, k.password) : SignIn(k.email, k.password);
    EXPECT_TRUE(r.IsFaulted()) << k.email;
    EXPECT_NE(r.ErrorText().find(k.text), std::string::npos) << k.email << ": " << r.ErrorText();
  }
  EXPECT_EQ(b->Auth().CurrentUser(), user) << "failures leave the signed-in parent";
}

// Three failures in a row make the backend refuse even the right password, until five seconds have
// passed on the test clock.
TEST_P(BackendContract, RepeatedFailuresAreThrottledPerAddress) {
  for (int i = 0; i < 3; ++i) EXPECT_NE(SignIn(email, "wrong password").ErrorText().find(kWrongPasswordText), std::string::npos);
  auto refused = SignIn(email, password);
  EXPECT_NE(refused.ErrorText().find("Too many unsuccessful sign-in attempts for this address. Try again in 5 seconds."),
            std::string::npos) << refused.ErrorText();
  // Moves the shared clock instead of sleeping. It is not set back, so later tests in this program
  // start from the later time.
  ServiceNow() += 5;
  EXPECT_TRUE(SignIn(email, password).IsSucceeded()) << "the wait is over";
  // Had the three earlier failures still counted, this attempt would get the throttling text and
  // not the one for a wrong password.
  EXPECT_NE(SignIn(email, "wrong password").ErrorText().find(kWrongPasswordText), std::string::npos)
      << "a success clears the count";
}

// The value is both what SetUp() compares and the suffix of the test's name, so it must be
// letters, digits or underscores. SetUp() takes any name but "hosted" as the embedded store, so a
// third backend needs a branch there.
INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values("sqlite", "hosted"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace bookar::test
