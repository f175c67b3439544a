// What only the hosted service does: the row policies that keep families
// apart (through the service and in SQL as its own role), writes applied once
// however often they are retried, progress that never goes down, refused
// tokens, the role it refuses to run as, and an unreachable service.
#include <optional>

#include "backends/hosted/hosted_backend.h"
#include "backends/hosted/hosted_fixture.h"
#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

using nlohmann::json;

// Calls the account service directly, without HTTP between, so the tests see its status codes and
// JSON bodies. The helpers turn document maps into the service's tagged JSON and back. Tests share
// one service and one set of tables, and are kept apart by making new parents.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_CLUSTER();
    svc = &TestService::Get().Service();
  }
  // Borrowed from TestService, which owns it until the last test has ended.
  server::AccountService* svc = nullptr;

  // A new parent, signed in: its token and id.
  struct Parent {
    std::string token, id;
  };
  // The checks are EXPECT and not ASSERT because the ASSERT macros return without a value, which a
  // function returning a Parent does not allow.
  Parent NewParent() {
    std::string email = NewEmail();
    EXPECT_EQ(svc->CreateAccount({{"email", email}, {"password", "long enough pw"}}).status, 200);
    auto r = svc->SignIn({{"email", email}, {"password", "long enough pw"}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return {r.body["token"], r.body["userId"]};
  }
  // Goes through text to get from a document map to the JSON the service takes, where a value
  // carries its type: a string is ["s", text] and a map is ["m", {...}].
  static json Fields(const DocMap& m) { return json::parse(EncodeTaggedJson(DocValue(m))); }
  server::Reply Write(const Parent& p, const std::string& c, const std::string& id, const DocMap& m,
                      const std::string& requestId = {}) {
    json req = {{"collection", c}, {"id", id}, {"fields", Fields(m)}};
    // An empty id is left out of the request, so such a write is not marked as a repeat of any
    // other.
    if (!requestId.empty()) req["requestId"] = requestId;
    return svc->Write(p.token, req);
  }
  DocMap Read(const Parent& p, const std::string& c, const std::string& id, bool* exists = nullptr) {
    auto r = svc->Get(p.token, {{"collection", c}, {"id", id}});
    // A document that is missing, or hidden from this parent, still answers 200. Only the "exists"
    // flag tells it from an empty one.
    EXPECT_EQ(r.status, 200) << r.body.dump();
    if (exists) *exists = r.body["exists"];
    TaskResult<DocValue> v = DecodeTaggedJson(r.body["fields"].dump());
    EXPECT_TRUE(v) << v.ErrorText();
    return v && v.Value().IsMap() ? *v.Value().Map() : DocMap{};
  }
  std::vector<std::string> List(const Parent& p, const std::string& c) {
    auto r = svc->Query(p.token, {{"collection", c}});
    std::vector<std::string> ids;
    for (const auto& d : r.body["documents"]) ids.push_back(d["id"]);
    return ids;
  }
};

TEST_F(ServiceTest, AParentCannotReadListOverwriteOrMergeAnotherFamilysDocuments) {
  Parent a = NewParent(), b = NewParent();
  ASSERT_EQ(Write(b, "ChildInfo", "b-child", {{"ParentId", b.id}, {"ChildNick", "Leo"}}).status, 200);
  ASSERT_EQ(Write(a, "ChildInfo", "a-child", {{"ParentId", a.id}, {"ChildNick", "Mia"}}).status, 200);

  // Starts as true so that the check below passes only if Read() really sets it to false.
  bool exists = true;
  EXPECT_TRUE(Read(a, "ChildInfo", "b-child", &exists).empty());
  EXPECT_FALSE(exists) << "another family's document reads as missing";
  EXPECT_EQ(List(a, "ChildInfo"), std::vector<std::string>{"a-child"});
  // Naming the other parent's id in a filter gains nothing: the answer is an empty list, not an
  // error.
  auto q = svc->Query(a.token, {{"collection", "ChildInfo"},
                                {"filters", json::array({{{"field", "ParentId"}, {"value", json::array({"s", b.id})}}})}});
  EXPECT_TRUE(q.body["documents"].empty()) << q.body.dump();

  EXPECT_EQ(Write(a, "ChildInfo", "b-child", {{"ChildNick", "taken"}}).status, 403) << "merge into B's document";
  // Built by hand because the Write() helper has no way to send "merge": false, which replaces the
  // whole document.
  auto replace = svc->Write(a.token, {{"collection", "ChildInfo"}, {"id", "b-child"}, {"merge", false},
                                      {"fields", Fields({{"ChildNick", "taken"}})}});
  EXPECT_EQ(replace.status, 403) << "overwrite of B's document";
  // The id is new, so what is refused here is the "ParentId" field naming another family.
  EXPECT_EQ(Write(a, "ChildInfo", "a-new", {{"ParentId", b.id}}).status, 403) << "a document made in B's name";
  EXPECT_EQ(Write(a, "Devices", "model", {{"dpi", 400}}).status, 403) << "the shared collection is read-only";
  // Read back as B, to show that the refused writes changed nothing and added nothing to B's list.
  EXPECT_EQ(Read(b, "ChildInfo", "b-child"), (DocMap{{"ParentId", b.id}, {"ChildNick", "Leo"}}));
  EXPECT_EQ(List(b, "ChildInfo"), std::vector<std::string>{"b-child"});
}

// The policies hold for the service's own database role whatever SQL it
// sends, so a fault in the service cannot cross families either.
TEST_F(ServiceTest, RowPoliciesHoldForTheServicesRoleInSql) {
  Parent a = NewParent(), b = NewParent();
  ASSERT_EQ(Write(a, "AppProgress", "sql-a", {{"ParentId", a.id}, {"book", 10}}).status, 200);
  ASSERT_EQ(Write(b, "AppProgress", "sql-b", {{"ParentId", b.id}, {"book", 20}}).status, 200);

  // A connection of the test's own under the service's role, so the statements below meet the
  // policies without any of the service's code in between.
  server::PgConnection c(Conninfo("bookar_service"));
  auto count = [&](const char* where) {
    std::string sql = std::string("SELECT count(*) FROM documents WHERE ") + where;
    return c.Exec(sql.c_str()).Int(0, 0);
  };
  EXPECT_EQ(count("true"), 0) << "no parent set: nothing of anyone's";
  // The third argument of set_config keeps the parent id for the current transaction only, so the
  // checks that rely on it must stay inside this one. The savepoints below need a transaction as
  // well.
  server::PgConnection::Transaction tx(c);
  c.Exec("SELECT set_config('bookar.parent_id', $1, true)", {a.id});
  EXPECT_EQ(count("id = 'sql-a'"), 1);
  EXPECT_EQ(count("id = 'sql-b' OR parent_id <> current_setting('bookar.parent_id')"), 0);
  // Rows hidden by a policy are passed over without an error, so the proof is a count of zero
  // affected rows. Statements that do raise an error go through fails() below.
  EXPECT_EQ(c.Exec("UPDATE documents SET fields = '{}' WHERE id = 'sql-b'").Affected(), 0);
  EXPECT_EQ(c.Exec("DELETE FROM documents WHERE id = 'sql-b'").Affected(), 0);
  EXPECT_EQ(c.Exec("UPDATE applied_requests SET request_id = 'x' WHERE parent_id = $1", {b.id}).Affected(), 0);
  // PostgreSQL refuses further statements in a transaction after an error. Going back to the
  // savepoint makes it usable again, keeps the parent id set before it, and undoes a statement
  // that was wrongly allowed. The code 42501 means insufficient privilege.
  auto fails = [&](const char* sql, const std::vector<server::PgParam>& params, const char* state) {
    c.Exec("SAVEPOINT s");
    try {
      c.Exec(sql, params);
      ADD_FAILURE() << sql << " was allowed";
    } catch (const server::PgError& e) {
      EXPECT_EQ(e.sqlState, state) << sql << ": " << e.what();
    }
    c.Exec("ROLLBACK TO SAVEPOINT s");
  };
  fails("INSERT INTO documents(collection, id, parent_id, fields) VALUES ('AppProgress', 'forged', $1, '[\"m\",{}]')",
        {b.id}, "42501");
  // A can see and change this row, so it is the new value, which would hand the row to B, that is
  // refused.
  fails("UPDATE documents SET parent_id = $1 WHERE id = 'sql-a'", {b.id}, "42501");
  fails("ALTER TABLE documents DISABLE ROW LEVEL SECURITY", {}, "42501");
  fails("SET ROLE bookar_owner", {}, "42501");
  tx.Commit();
  EXPECT_EQ(Read(b, "AppProgress", "sql-b"), (DocMap{{"ParentId", b.id}, {"book", 20}}));
}

// Covers two separate rules: a request id that was already applied is not applied again, and a
// merge of progress keeps the higher figures even when the request is new.
TEST_F(ServiceTest, ARetriedWriteIsAppliedOnceAndProgressNeverGoesDown) {
  Parent p = NewParent();
  ASSERT_EQ(Write(p, "AppProgress", "overall", {{"ParentId", p.id}, {"book", 5}}, "req-1").status, 200);
  ASSERT_EQ(Write(p, "AppProgress", "overall", {{"note", "second"}}, "req-2").status, 200);
  // req-1 again, as a client sends it when the answer was lost: nothing changes.
  ASSERT_TRUE(Write(p, "AppProgress", "overall", {{"ParentId", p.id}, {"book", 5}, {"note", "first"}}, "req-1")
                  .status == 200);
  // The repeat carried a different note on purpose. "second" shows that it was skipped, as
  // applying it again would have put "first" here.
  EXPECT_EQ(Read(p, "AppProgress", "overall"), (DocMap{{"ParentId", p.id}, {"book", 5}, {"note", "second"}}));
  // A late write of a lower percentage keeps the higher one.
  ASSERT_EQ(Write(p, "AppProgress", "overall", {{"book", 40}}).status, 200);
  // This write answers 200 like any other. The lower figure is dropped without an error, so 40
  // then 35 leaves 40.
  ASSERT_EQ(Write(p, "AppProgress", "overall", {{"book", 35}}).status, 200);
  EXPECT_EQ(*Read(p, "AppProgress", "overall")["book"].Integer(), 40);

  // Two tablets of one child, each with a step the other has not seen: both
  // steps stay, once each, and no figure goes down.
  auto exp = [](const char* steps, int pct, int total, int count) {
    // The result is stored as one string field, and the final check compares it as text, so the
    // order of the keys and the spacing matter.
    return std::string(R"({"Experiments":{"Magnets":{"TotalExperiments":)") + std::to_string(pct) +
           R"(,"ExperimentViewedList":[)" + steps + R"(]}},"TotalProgress":)" + std::to_string(total) +
           R"(,"CurrentTotalCount":)" + std::to_string(count) + "}";
  };
  ASSERT_EQ(Write(p, "AppExpProgress", "exp", {{"ParentId", p.id}, {"Experiments", exp(R"("v1")", 33, 5, 1)}}).status, 200);
  ASSERT_EQ(Write(p, "AppExpProgress", "exp", {{"Experiments", exp(R"("v2")", 33, 5, 1)}}).status, 200);
  // The id "retry" has not been used by this parent, so the write is really merged. It is the
  // merge that must notice that "v1" is already in the list.
  ASSERT_EQ(Write(p, "AppExpProgress", "exp", {{"Experiments", exp(R"("v1")", 33, 5, 1)}}, "retry").status, 200);
  // The lists are joined, but the figures are neither added up nor recounted: the higher of two
  // equal values is the same value, so 33, 5 and 1 stay.
  EXPECT_EQ(*Read(p, "AppExpProgress", "exp")["Experiments"].String(), exp(R"("v1","v2")", 33, 5, 1));
}

TEST_F(ServiceTest, ForgedAndExpiredTokensAreRefused) {
  Parent p = NewParent();
  ASSERT_EQ(Write(p, "Apps", "mine", {{"ParentId", p.id}}).status, 200);
  // The third entry changes only the last character, to "b" if it was "a" and otherwise to "a", so
  // it differs from the real token whatever that ends in. The fourth is the real token with one
  // character too many.
  const std::string forged[] = {"", std::string(64, '0'), p.token.substr(0, 63) + (p.token[63] == 'a' ? "b" : "a"),
                                p.token + "0", "' OR 1=1 --"};
  for (const auto& t : forged) {
    EXPECT_EQ(svc->Get(t, {{"collection", "Apps"}, {"id", "mine"}}).status, 401) << t;
    EXPECT_EQ(svc->Write(t, {{"collection", "Apps"}, {"id", "x"}, {"fields", Fields({})}}).status, 401) << t;
    EXPECT_EQ(svc->CurrentSession(t).status, 401) << t;
  }
  // The shared collection needs no sign-in.
  EXPECT_EQ(svc->Get("", {{"collection", "Devices"}, {"id", "any"}}).status, 200);

  // Through the client: once the session has expired, requests fail and the
  // next run starts signed out.
  TempDir dir;
  MainThreadQueue queue;
  // Used for both openings below, so the second run finds the session file that the first one
  // left.
  HostedSettings s{TestService::Get().Url(), dir.path / "session"};
  auto client = std::make_optional(OpenHostedBackend(s, queue));
  std::optional<TaskResult<AuthUser>> in;
  std::string email = NewEmail();
  svc->CreateAccount({{"email", email}, {"password", "long enough pw"}});
  client->auth->SignInWithEmailAndPassword(email, "long enough pw", [&](const auto& r) { in = r; });
  client->WaitForIdle();
  queue.Drain();
  ASSERT_TRUE(in && in->IsSucceeded());
  // Moves the clock by exactly the session's length (3600 seconds in these settings), so a session
  // must already be refused at its limit and not only beyond it. Sessions made earlier in the
  // program run out too, which is one more reason for each test to sign in anew.
  ServiceNow() += svc->Settings().sessionSeconds;
  std::optional<TaskOutcome> w;
  client->store->Collection("Apps").Document("late").SetMerge({{"x", 1}}, [&](const TaskOutcome& o) { w = o; });
  client->WaitForIdle();
  queue.Drain();
  ASSERT_TRUE(w && w->IsFaulted());
  EXPECT_NE(w->ErrorText().find("sign-in has expired"), std::string::npos) << w->ErrorText();
  // The first client is closed and its queue emptied before the second opens on the same session
  // file.
  client.reset();
  queue.Drain();
  client.emplace(OpenHostedBackend(s, queue));
  EXPECT_FALSE(client->auth->CurrentUser());
  client.reset();
  queue.Drain();
}

// In PostgreSQL superusers bypass row policies, and so does a table's owner unless they are forced
// on it. Running as such a role would void the separation of families, so the service must refuse
// to start.
TEST_F(ServiceTest, RefusesARoleThatCouldSeeEveryFamily) {
  for (const char* user : {"bookar_owner", "postgres"}) {
    auto s = TestServiceSettings();
    s.conninfo = Conninfo(user);
    s.migrateConninfo.clear();
    try {
      // The constructor itself has to throw, so no service object ever exists under such a role.
      server::AccountService refused(s);
      ADD_FAILURE() << user << " was accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("role"), std::string::npos) << e.what();
    }
  }
}

// A service that cannot be reached fails the request with a text that says
// so; nothing stored before is touched.
TEST_F(ServiceTest, AnUnreachableServiceIsAFailedCompletion) {
  TempDir dir;
  MainThreadQueue queue;
  HostedSettings s{"http://127.0.0.1:9", dir.path / "session", 2, 2};  // the discard port: nobody listens
  {
    auto client = OpenHostedBackend(s, queue);
    // Opening a client succeeds without the service; the failure shows only in the requests.
    EXPECT_FALSE(client.auth->CurrentUser());
    std::optional<TaskOutcome> w;
    std::optional<TaskResult<AuthUser>> in;
    client.store->Collection("AppExpProgress").Document("x").SetMerge({{"a", 1}}, [&](const TaskOutcome& o) { w = o; });
    client.auth->SignInWithEmailAndPassword("a@b.c", "long enough pw", [&](const auto& r) { in = r; });
    client.WaitForIdle();
    queue.Drain();
    // Both completions must arrive even though nothing answered. A caller waiting for its callback
    // is told of the failure and not left hanging.
    ASSERT_TRUE(w && in);
    EXPECT_TRUE(w->IsFaulted());
    EXPECT_NE(w->ErrorText().find("The account service at http://127.0.0.1:9 could not be reached"), std::string::npos)
        << w->ErrorText();
    EXPECT_NE(in->ErrorText().find("could not be reached"), std::string::npos) << in->ErrorText();
  }
  // Run once more after the client is gone, to clear whatever closing it may have queued.
  queue.Drain();
}

}  // namespace
}  // namespace bookar::test
