#include <sqlite3.h>
#include <sys/stat.h>

#include "backends/sqlite/store_fixture.h"
#include "platform/log.h"

namespace bookar::test {
namespace {

using AuthResult = TaskResult<AuthUser>;

class AuthTest : public StoreTest {
 protected:
  void SetUp() override {
    settings.clock = [this] { return now; };
    Open();
  }
  SqliteAuthService& Auth() { return *backend->auth; }
  AuthResult Create(const std::string& email, const std::string& password) {
    return Await<AuthResult>([&](auto done) { Auth().CreateUserWithEmailAndPassword(email, password, done); });
  }
  AuthResult SignIn(const std::string& email, const std::string& password) {
    return Await<AuthResult>([&](auto done) { Auth().SignInWithEmailAndPassword(email, password, done); });
  }
  // One value from the file, through a connection of its own.
  std::string Sql(const char* sql, const std::string& param = "") {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(DatabaseFile(settings).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (!param.empty()) sqlite3_bind_text(q, 1, param.c_str(), -1, SQLITE_TRANSIENT);
    std::string out;
    if (sqlite3_step(q) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(db);
    return out;
  }
  std::string StoredHash(const std::string& email) {
    return Sql("SELECT password_hash FROM users WHERE email = ?1", email);
  }
  std::string StoreBytes() {
    return ReadFile(DatabaseFile(settings)) + ReadFile(DatabaseFile(settings).string() + "-wal");
  }

  std::int64_t now = 1'700'000'000;
};

TEST_F(AuthTest, SignInIsRememberedByTokenNotPassword) {
  const std::string password = "correct horse battery";
  auto created = Create("Parent@Example.com", password);
  ASSERT_TRUE(created.IsSucceeded()) << created.ErrorText();
  EXPECT_EQ(created.Value().email, "parent@example.com");
  EXPECT_FALSE(Auth().CurrentUser()) << "creating an account does not sign it in";

  std::optional<AuthResult> signedIn;
  Auth().SignInWithEmailAndPassword("PARENT@example.com", password, [&](const AuthResult& r) {
    signedIn = r;
    EXPECT_EQ(Auth().CurrentUser(), r.Value()) << "the user is current when the handler runs";
  });
  backend->WaitForIdle();
  EXPECT_FALSE(Auth().CurrentUser()) << "nothing changes before the completion is drained";
  Settle(signedIn);
  ASSERT_TRUE(signedIn->IsSucceeded()) << signedIn->ErrorText();
  EXPECT_EQ(signedIn->Value(), created.Value());

  std::filesystem::path tokenFile = SessionFile(settings);
  std::string token = ReadFile(tokenFile);
  ASSERT_EQ(token.size(), 65u);  // 32 random bytes in hex and a newline
  struct stat st{};
  ASSERT_EQ(::stat(tokenFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes = StoreBytes();
  EXPECT_EQ(bytes.find(password), std::string::npos) << "the password is stored in the clear";
  EXPECT_EQ(bytes.find(token.substr(0, 64)), std::string::npos) << "the token is stored in the clear";
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);

  // The next run knows the parent without a password.
  Close();
  Open();
  EXPECT_EQ(Auth().CurrentUser(), created.Value());

  // A token whose hash the store does not hold signs nobody in.
  Close();
  std::ofstream(tokenFile) << std::string(64, 'a') << "\n";
  Open();
  EXPECT_FALSE(Auth().CurrentUser());
}

// A session file that is no file (here a FIFO, which would block a reader)
// signs nobody in, and the next sign-in puts a real one in its place.
TEST_F(AuthTest, ASessionFileThatIsNotAFileIsIgnored) {
  ASSERT_TRUE(Create("mum@example.com", "right password").IsSucceeded());
  Close();
  ASSERT_EQ(::mkfifo(SessionFile(settings).c_str(), 0600), 0);
  LogCapture log;
  Open();
  EXPECT_FALSE(Auth().CurrentUser());
  EXPECT_TRUE(log.Contains("Ignoring the session file " + SessionFile(settings).string() + ": a FIFO, not a regular file"))
      << ::testing::PrintToString(log.Texts());
  auto user = SignIn("mum@example.com", "right password");
  ASSERT_TRUE(user.IsSucceeded()) << user.ErrorText();
  Close();
  Open();
  EXPECT_EQ(Auth().CurrentUser(), user.Value());
}

TEST_F(AuthTest, FailuresCarryTheTextsTheLoginScreenInspects) {
  ASSERT_TRUE(Create("mum@example.com", "12345678").IsSucceeded());
  auto unknown = SignIn("dad@example.com", "12345678");
  EXPECT_TRUE(unknown.IsFaulted());
  EXPECT_NE(unknown.ErrorText().find(kNoSuchUserText), std::string::npos) << unknown.ErrorText();
  auto wrong = SignIn("mum@example.com", "1234567");
  EXPECT_TRUE(wrong.IsFaulted());
  EXPECT_NE(wrong.ErrorText().find(kWrongPasswordText), std::string::npos) << wrong.ErrorText();
  EXPECT_FALSE(Auth().CurrentUser());
  EXPECT_FALSE(std::filesystem::exists(SessionFile(settings)));
}

TEST_F(AuthTest, RepeatedFailuresForOneAddressAreThrottled) {
  ASSERT_TRUE(Create("mum@example.com", "right password").IsSucceeded());
  ASSERT_TRUE(Create("dad@example.com", "right password").IsSucceeded());
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(SignIn("mum@example.com", "guess").ErrorText().find(kWrongPasswordText), std::string::npos);
  // Refused at once, even with the right password, without a wait on any thread.
  auto refused = SignIn("Mum@example.com", "right password");
  EXPECT_EQ(refused.ErrorText(),
            "Too many unsuccessful sign-in attempts for this address. Try again in 5 seconds.");
  EXPECT_TRUE(SignIn("dad@example.com", "right password").IsSucceeded()) << "other addresses are not held up";

  now += 5;  // the wait doubles with each further failure
  EXPECT_NE(SignIn("mum@example.com", "guess").ErrorText().find(kWrongPasswordText), std::string::npos);
  now += 9;
  EXPECT_NE(SignIn("mum@example.com", "right password").ErrorText().find("Try again in 1 seconds"),
            std::string::npos);
  now += 1;
  EXPECT_TRUE(SignIn("mum@example.com", "right password").IsSucceeded());
  // A success forgives the earlier failures.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SignIn("mum@example.com", "guess").IsFaulted());
  EXPECT_NE(SignIn("mum@example.com", "guess").ErrorText().find("Try again in 5 seconds"), std::string::npos);

  // Unknown addresses are throttled alike, and the count survives a restart.
  for (int i = 0; i < 3; ++i) SignIn("nobody@example.com", "x");
  Close();
  Open();
  EXPECT_NE(SignIn("nobody@example.com", "x").ErrorText().find("Too many"), std::string::npos);
}

// A stored hash only ever gets costlier: a cheaper setting leaves it as it
// is, a costlier one makes it again at the next sign-in.
TEST_F(AuthTest, StoredHashesAreNeverWeakened) {
  Close();
  settings.passwordOpsLimit = 2;
  settings.passwordMemLimit = 16384;
  Open();
  ASSERT_TRUE(Create("mum@example.com", "right password").IsSucceeded());
  ASSERT_NE(StoredHash("mum@example.com").find("$argon2id$v=19$m=16,t=2,"), std::string::npos);
  const struct {
    unsigned long long ops;
    std::size_t mem;
    const char* cost;  // of the stored hash after a sign-in
  } cases[] = {
      {1, 8192, "m=16,t=2,"},   // cheaper on both counts
      {1, 65536, "m=16,t=2,"},  // more memory, fewer passes
      {3, 8192, "m=16,t=2,"},   // more passes, less memory
      {2, 16384, "m=16,t=2,"},  // the same
      {3, 16384, "m=16,t=3,"},  // costlier: made again
      {2, 16384, "m=16,t=3,"},  // and not undone
  };
  for (const auto& k : cases) {
    Close();
    settings.passwordOpsLimit = k.ops;
    settings.passwordMemLimit = k.mem;
    Open();
    EXPECT_TRUE(SignIn("mum@example.com", "right password").IsSucceeded());
    EXPECT_NE(StoredHash("mum@example.com").find(k.cost), std::string::npos)
        << k.ops << "/" << k.mem << ": " << StoredHash("mum@example.com");
  }
}

// An address no account can have (too long for mail, no "@", spaces) is an
// unknown account at once: nothing is hashed, counted or stored for it.
TEST_F(AuthTest, AddressesNoAccountCanHaveAreRefusedUnstored) {
  const std::string domain = "@example.com";
  const std::string impossible[] = {
      std::string(255 - domain.size(), 'a') + domain,
      std::string(1 << 20, 'a') + domain,
      "no-at-sign.example.com",
      "two words@example.com",
  };
  auto bytes = [&] {
    backend->WaitForIdle();
    return StoreBytes().size();
  };
  auto before = bytes();
  for (const auto& email : impossible)
    for (int i = 0; i < 5; ++i) {
      auto r = SignIn(email, "any password");
      EXPECT_NE(r.ErrorText().find(kNoSuchUserText), std::string::npos) << email.size() << ": " << r.ErrorText();
    }
  EXPECT_EQ(Sql("SELECT count(*) FROM sign_in_failures"), "0");
  EXPECT_EQ(bytes(), before);

  // The longest possible address is an address like any other.
  std::string longest = std::string(254 - domain.size(), 'a') + domain;
  EXPECT_NE(SignIn(longest, "any password").ErrorText().find(kNoSuchUserText), std::string::npos);
  EXPECT_EQ(Sql("SELECT failures FROM sign_in_failures WHERE email = ?1", longest), "1");
  EXPECT_TRUE(Create(longest, "right password").IsSucceeded());
  EXPECT_NE(Create("b" + longest, "right password").ErrorText().find("longer than 254 bytes"), std::string::npos);
}

TEST_F(AuthTest, AccountCreationRules) {
  ASSERT_TRUE(Create("mum@example.com", "12345678").IsSucceeded());
  const struct {
    const char* email;
    const char* password;
    const char* error;  // empty: accepted
  } cases[] = {
      {"MUM@example.com", "abcdefgh", "already in use"},
      {"kid@example.com", "1234567", "at least 8 characters"},
      {"kid@example.com", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "at least 8 characters"},
      {"kid@example.com", "\xF0\x9F\x9A\x80\xF0\x9F\x9A\x80\xF0\x9F\x9A\x80\xF0\x9F\x9A\x80", ""},  // 8 UTF-16 units
      {"no-at-sign", "abcdefgh", "not a valid address"},
      {"two words@example.com", "abcdefgh", "not a valid address"},
      {"@example.com", "abcdefgh", "not a valid address"},
      {"dad@example.com", "", "at least 8 characters"},
  };
  for (const auto& k : cases) {
    auto r = Create(k.email, k.password);
    if (!*k.error) {
      EXPECT_TRUE(r.IsSucceeded()) << k.email << ": " << r.ErrorText();
    } else {
      EXPECT_NE(r.ErrorText().find(k.error), std::string::npos) << k.email << ": " << r.ErrorText();
    }
  }
  auto found = Await<AuthResult>([&](auto done) { Auth().FindUserByEmail("Mum@Example.com", done); });
  EXPECT_EQ(found.Value().email, "mum@example.com");
}

}  // namespace
}  // namespace bookar::test
