#pragma once
// The embedded backend: document store and authentication service on one
// SQLite file in the user's data folder, driven by one worker thread. The file
// format, durability and account rules are written down in
// docs/accounts-store.md.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "platform/auth_service.h"
#include "platform/backend.h"
#include "platform/document_store.h"
#include "platform/main_thread_queue.h"

namespace bookar {

// Where the settings come from. Files read later override earlier ones key by
// key: "<projectDir>/backend.json", then `configFile` if given (it must exist),
// else the user's "<UserConfigFolder()>/backend.json" if present and allowed.
struct SettingsSources {
  std::filesystem::path projectDir;
  std::filesystem::path configFile;
  bool readUserConfig = true;
  std::filesystem::path dataDir;  // instead of UserDataFolder()
};

// The cheapest password hashing a settings file may ask for: argon2id with two
// passes over 64 MiB. A weaker setting is refused, not raised, so an operator
// never believes a cost is in force that is not.
inline constexpr unsigned long long kMinPasswordOpsLimit = 2;
inline constexpr std::size_t kMinPasswordMemLimit = std::size_t(64) << 20;

struct SqliteSettings {
  BackendOptions options;
  std::filesystem::path dataDir;
  // Empty: "<dataDir>/<projectId>.db"; a relative path is taken in dataDir.
  std::filesystem::path databasePath;
  // argon2id cost of new password hashes (libsodium's interactive limits by
  // default). A settings file cannot ask for less than the floor below; tests
  // lower these fields directly to stay fast.
  unsigned long long passwordOpsLimit;
  std::size_t passwordMemLimit;
  // Which backend a run uses: "sqlite" (this one) or "hosted" (the account
  // service at serviceUrl, src/backends/hosted).
  std::string backend = "sqlite";
  std::string serviceUrl;
  // Seconds, for sign-in throttling; the system clock when empty.
  std::function<std::int64_t()> clock;

  SqliteSettings();
};

// Reads and checks the settings; a missing or malformed one fails with a text
// that names it and the files looked in. With `requireOptions` false the
// three backend values may be missing (the caller supplies them).
TaskResult<SqliteSettings> LoadSqliteSettings(const SettingsSources& sources,
                                              bool requireOptions = true);
// Fails, saying what is wrong, unless the three values are usable.
TaskOutcome CheckBackendOptions(const BackendOptions& options);

std::filesystem::path DatabaseFile(const SqliteSettings& settings);
std::filesystem::path SessionFile(const SqliteSettings& settings);

class SqliteWorker;

class SqliteAuthService final : public AuthService {
 public:
  SqliteAuthService(std::shared_ptr<SqliteWorker> worker, const SqliteSettings& settings);

  // Waits, the first time only, until the remembered session has been looked
  // up (the worker's first request after opening the file).
  std::optional<AuthUser> CurrentUser() override;
  void SignInWithEmailAndPassword(std::string email, std::string password, AuthHandler done) override;
  void CreateUserWithEmailAndPassword(std::string email, std::string password,
                                      AuthHandler done) override;
  // The parent portal's look-up: the account of an address, without a password.
  void FindUserByEmail(std::string email, AuthHandler done);

  struct Session;  // shared with requests in flight

 private:
  std::shared_ptr<SqliteWorker> worker_;
  std::shared_ptr<Session> session_;
};

struct SqliteBackend {
  std::shared_ptr<DocumentStore> store;
  std::shared_ptr<SqliteAuthService> auth;
  std::shared_ptr<SqliteWorker> worker;

  // Blocks until every request made so far has run on the worker and posted
  // its completion. For tools and tests; the frame loop never waits.
  void WaitForIdle() const;
  // Empty while the file is open and usable; else why every request fails.
  // Waits for the open to finish.
  std::string OpenError() const;
};

// Starts the worker, which opens (or creates) the file. Opening never fails
// here: a file that cannot be used makes every request fail with the reason,
// and is logged once.
SqliteBackend OpenSqliteBackend(const SqliteSettings& settings, MainThreadQueue& queue);

// The provider the runner installs: the three values from the settings, and
// instances made from them.
class SqliteBackendProvider final : public BackendProvider {
 public:
  SqliteBackendProvider(MainThreadQueue& queue, SettingsSources sources);
  TaskResult<BackendOptions> ConfiguredOptions() override;
  BackendClients Create(const std::string& instanceName, const BackendOptions& options) override;
  // Until every request made so far through the instances it created has
  // posted its completion (scripted runs keep their frames deterministic).
  void WaitForIdle();

 private:
  MainThreadQueue& queue_;
  SettingsSources sources_;
  std::vector<std::weak_ptr<SqliteWorker>> workers_;  // weakly: the clients own the store
};

}  // namespace bookar
