/*
 * Runs the account code against a SQLite store and its sign-in client in a fresh temporary folder.
 * SetUp wraps the store in CountingStore and gives the wrapper and the auth client to
 * TestProvider, which DatabaseManager connects through. Answers arrive in callbacks, so the
 * helpers alternate waiting for the backend with engine steps until an answer is in. A sign-in
 * test adds its parent and documents first, then calls LoadMenu, then SignIn; Login, Slot and
 * ErrorLabel need the menu loaded. TearDown disconnects before the provider goes.
 */
#pragma once
// A signed-in world on the real embedded store in a temporary folder: the
// menu's login screen built in code, a progress manager with an experiment
// list, and helpers that run requests to their end by stepping frames.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "accounts/database_manager.h"
#include "accounts/login_manager.h"
#include "accounts/parent_data.h"
#include "accounts/progress_manager.h"
#include "backends/sqlite/sqlite_backend.h"
#include "platform/backend.h"
#include "platform/preferences.h"
#include "platform/services/headless.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"

namespace bookar::testing {

// Forwards to the real store and counts the writes per collection.
class CountingStore final : public DocumentStore {
 public:
  explicit CountingStore(std::shared_ptr<DocumentStore> inner) : inner_(std::move(inner)) {}
  std::string GenerateId() override { return inner_->GenerateId(); }
  // Snapshots come back with references to this store, so writes through them are counted.
  void ReadDocument(const std::string& c, const std::string& id, DocumentHandler done) override {
    // Held weakly, so a pending read does not keep the store alive. weak_from_this needs an owning
    // shared_ptr, which SetUp's make_shared provides.
    std::weak_ptr<DocumentStore> self = weak_from_this();
    inner_->ReadDocument(c, id, [self, c, done](const TaskResult<DocumentSnapshot>& r) {
      if (!r.IsSucceeded()) return done(r);
      const DocumentSnapshot& d = r.Value();
      done(TaskResult<DocumentSnapshot>::Success(DocumentSnapshot(DocumentRef(self, c, d.Id()), d.Exists(), d.ToMap())));
    });
  }
  void RunQuery(const std::string& c, const std::vector<FieldFilter>& f, QueryHandler done) override {
    std::weak_ptr<DocumentStore> self = weak_from_this();
    // Decided when the query is issued: a later change to failQueries does not touch it. The real
    // query still runs, so the failure arrives through the same callback path as a success.
    bool fail = failQueries.count(c) > 0;
    inner_->RunQuery(c, f, [self, c, done, fail](const TaskResult<QuerySnapshot>& r) {
      if (fail) return done(TaskResult<QuerySnapshot>::Failure("the network is down"));
      if (!r.IsSucceeded()) return done(r);
      std::vector<DocumentSnapshot> docs;
      for (const DocumentSnapshot& d : r.Value().Documents())
        docs.emplace_back(DocumentRef(self, c, d.Id()), d.Exists(), d.ToMap());
      done(TaskResult<QuerySnapshot>::Success(QuerySnapshot(std::move(docs))));
    });
  }
  void SetMerge(const std::string& c, const std::string& id, DocMap fields, WriteHandler done) override {
    // Counted when asked for, before the outcome is known, so a failed write counts too.
    ++writes[c];
    inner_->SetMerge(c, id, std::move(fields), std::move(done));
  }
  // Since the last AddDoc, which clears the map; a collection without writes reads as 0 through
  // operator[].
  std::map<std::string, int> writes;
  std::set<std::string> failQueries;  // collections whose queries fail

 private:
  std::shared_ptr<DocumentStore> inner_;
};

// Hands out the same clients on every Create, whatever the options, and notes the number of calls
// and the last name so a test can check how often DatabaseManager connects.
class TestProvider final : public BackendProvider {
 public:
  TestProvider(BackendOptions o, BackendClients c) : options_(std::move(o)), clients_(std::move(c)) {}
  TaskResult<BackendOptions> ConfiguredOptions() override { return TaskResult<BackendOptions>::Success(options_); }
  BackendClients Create(const std::string& name, const BackendOptions&) override {
    ++creates;
    lastName = name;
    return clients_;
  }
  int creates = 0;
  std::string lastName;

 private:
  BackendOptions options_;
  BackendClients clients_;
};

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bookar-accounts-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl's own buffer with a unique suffix, makes the folder and
    // returns that buffer, which path copies.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline constexpr const char* kApp = "TestBook";
inline constexpr const char* kEmail = "parent@example.com";

class AccountsTest : public EngineTest {
 protected:
  void SetUp() override {
    services = InstallHeadlessServices(engine);
    engine.services().Set(prefs);
    SqliteSettings s;
    s.options = {"bookar-test-app", "test-api-key", "test-project"};
    s.dataDir = dir.path;
    s.passwordOpsLimit = 1;  // libsodium's minimum: fast under the sanitizers
    s.passwordMemLimit = 8192;
    backend.emplace(OpenSqliteBackend(s, engine.mainThread()));
    store = std::make_shared<CountingStore>(backend->store);
    provider = std::make_shared<TestProvider>(s.options, BackendClients{store, backend->auth, ""});
    SetBackendProvider(provider);
  }
  void TearDown() override {
    // db and auth are static, so the connection is dropped here, while the provider and the
    // backend still exist.
    DatabaseManager::Shutdown();
    SetBackendProvider(nullptr);
  }

  // Steps frames until `done` holds; bounded, never sleeps.
  template <typename F>
  bool RunUntil(F done, int rounds = 200) {
    // The condition is tested before each round and once more after the last: with rounds = 2 that
    // is at most three tests and two steps. A condition that already holds costs no frame.
    for (int i = 0; i < rounds; ++i) {
      if (done()) return true;
      backend->WaitForIdle();
      engine.Step();
    }
    return done();
  }
  // Lets every request in flight (and what its handlers start) finish.
  void Settle() {
    // A handler run by one step may start a request that only the next round finishes, so one
    // round would not do for a chain such as sign-in, child list, records.
    for (int i = 0; i < 8; ++i) {
      backend->WaitForIdle();
      engine.Step();
    }
  }

  std::string CreateParent(const std::string& email, const std::string& password) {
    std::optional<TaskResult<AuthUser>> r;
    backend->auth->CreateUserWithEmailAndPassword(email, password, [&](const TaskResult<AuthUser>& x) { r = x; });
    EXPECT_TRUE(RunUntil([&] { return r.has_value(); }));
    EXPECT_TRUE(r && r->IsSucceeded()) << (r ? r->ErrorText() : "");
    return r ? r->Value().userId : "";
  }
  std::string AddDoc(const std::string& collection, DocMap fields, std::string id = "") {
    DocumentRef ref = id.empty() ? store->Collection(collection).Document() : store->Collection(collection).Document(id);
    std::optional<TaskOutcome> r;
    ref.SetMerge(std::move(fields), [&](const TaskOutcome& o) { r = o; });
    EXPECT_TRUE(RunUntil([&] { return r.has_value(); }));
    // Clears the counts of all collections, so test data does not mix with the writes of the code
    // under test.
    store->writes.clear();
    return ref.Id();
  }
  std::vector<DocumentSnapshot> Docs(const std::string& collection) {
    std::optional<TaskResult<QuerySnapshot>> r;
    store->Collection(collection).GetSnapshot([&](const TaskResult<QuerySnapshot>& x) { r = x; });
    EXPECT_TRUE(RunUntil([&] { return r.has_value(); }));
    // An empty list stands for an empty collection and for a failed query alike.
    return r && r->IsSucceeded() ? r->Value().Documents() : std::vector<DocumentSnapshot>{};
  }
  std::string ExperimentList(const std::string& text) {
    auto file = dir.path / "experiments.json";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the path is used.
    std::ofstream(file) << text;
    return file.string();
  }

  // The menu: kept state, a progress manager and the login screen with `slots` child slots.
  void LoadMenu(int slots = 4, const std::string& list = R"({"ExperimentTotals":{"A":3,"B":17},"TotalExperiments":20})") {
    auto asset = std::make_shared<DataFileAsset>(DataFileAsset{"Experiments", ExperimentList(list)});
    LoadScene("Menu", [this, slots, asset](Scene& s) {
      s.CreateObject("Accounts").AddComponent<ParentData>();
      s.CreateObject("Progress").AddComponent<ProgressManager>().expListText = asset;
      SceneObject& menu = s.CreateObject("Menu");
      LoginManager& m = menu.AddComponent<LoginManager>();
      m.appName = kApp;
      m.loginBtn = &s.CreateObject("LoginBtn", &menu);
      m.childSelectBtn = &s.CreateObject("ChildSelectBtn", &menu);
      SceneObject& panel = s.CreateObject("LoginPanel", &menu);
      m.loginPanel = &panel;
      m.emailIF = &s.CreateObject("Email", &panel).AddComponent<InputField>();
      m.pwordIF = &s.CreateObject("Password", &panel).AddComponent<InputField>();
      m.errorMessage = &s.CreateObject("Error", &panel).AddComponent<Text>();
      SceneObject& childPanel = s.CreateObject("ChildPanel", &menu);
      childPanel.SetActive(false);
      m.childPanel = &childPanel;
      SceneObject& holder = s.CreateObject("List", &childPanel);
      m.childListHolder = &holder;
      for (int i = 0; i < slots; ++i) {
        SceneObject& slot = s.CreateObject("Slot" + std::to_string(i), &holder);
        ChildBox& box = slot.AddComponent<ChildBox>();
        box.bgImage = &slot.AddComponent<UIImage>();
        box.childNickTxt = &s.CreateObject("Nick", &slot).AddComponent<Text>();
      }
      m.loginBlocker = &s.CreateObject("LoginBlocker", &menu);
      SceneObject& loading = s.CreateObject("LoadingBlocker", &menu);
      loading.SetActive(false);
      m.loadingBlocker = &loading;
    });
    engine.Step();  // the scene starts
  }
  LoginManager& Login() { return *LoginManager::instance.get(); }
  SceneObject& Slot(int i) { return *Login().childListHolder->Find("Slot" + std::to_string(i)); }
  std::string ErrorLabel() {
    // A hidden label reads as empty text, whatever it still holds.
    Text* t = Login().errorMessage.get();
    return t && t->gameObject().activeSelf() ? t->text : std::string();
  }

  // Signs in through the screen and waits until the selected child's records have loaded.
  void SignIn(const std::string& password = "password1") {
    Login().emailIF->text = kEmail;
    Login().pwordIF->text = password;
    Login().LoginParent();
    // LoginParent only starts the sign-in; parent gets its value in a later frame. On failure the
    // log is added to the test's output to show why.
    bool ok = RunUntil([] { return ParentData::parent.has_value(); });
    if (!ok) for (auto& t : log.Texts()) ADD_FAILURE() << t;
    ASSERT_TRUE(ok);
    // A parent alone is not enough: the selected child's records may still be loading.
    Settle();
  }
  // A parent with the named children, in id order "c1", "c2", ...
  std::string ParentWithChildren(int count) {
    std::string uid = CreateParent(kEmail, "password1");
    for (int i = 1; i <= count; ++i)
      AddDoc("ChildInfo", {{"ParentId", uid}, {"ChildNick", "Kid" + std::to_string(i)}}, "c" + std::to_string(i));
    return uid;
  }
  // Empty unless there is exactly one document, so a comparison with expected fields also fails on
  // none and on duplicates.
  static std::optional<DocMap> Only(const std::vector<DocumentSnapshot>& docs) {
    if (docs.size() != 1) return std::nullopt;
    return docs[0].ToMap();
  }
  static void Record(const std::string& exp, const std::string& step) {
    ParentData::UpdateExperimentProgress(exp, step);
  }

  // Declared before the backend, so destroyed after it: the database is closed before its folder
  // is removed.
  TempFolder dir;
  HeadlessServiceSet services;
  std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>();
  std::optional<SqliteBackend> backend;
  std::shared_ptr<CountingStore> store;
  std::shared_ptr<TestProvider> provider;
};

}  // namespace bookar::testing
