#include <sys/stat.h>

#include "backends/sqlite/store_fixture.h"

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
