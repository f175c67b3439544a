/*
 * Gathers the backend's settings from JSON files, checks them, and opens the SQLite store with the
 * document and account services on top of it. Settings start from defaults and are overlaid file
 * by file; the data folder and project id then give the paths of the database and session files.
 * Opening prepares the folder and file before the worker starts, and both services share that one
 * worker. The provider does this for each instance, taking the options from its caller and the
 * remaining settings from the files.
 */
#include "backends/sqlite/sqlite_backend.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "backends/sqlite/sqlite_worker.h"
#include "platform/log.h"
#include "platform/file_read.h"
#include "platform/user_data.h"

namespace bookar {

std::shared_ptr<DocumentStore> MakeSqliteDocumentStore(std::shared_ptr<SqliteWorker> worker);

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kSettingsFile = "backend.json";

// Reads one settings file into `out`, key by key. Unknown keys are errors, so
// a misspelt setting is not silently ignored.
TaskOutcome ReadSettingsFile(const fs::path& file, SqliteSettings& out) {
  using R = TaskOutcome;
  // The size limit applies before parsing, so an oversized file is not handed to the JSON parser.
  TaskResult<std::string> text = ReadRegularFile(file, kMaxSettingsFileBytes);
  if (!text) return R::Failure("Cannot read the settings file " + file.string() + ": " + text.ErrorText());
  Json j = Json::parse(text.Value(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return R::Failure("The settings file " + file.string() + " is not valid JSON");
  if (!j.is_object()) return R::Failure("The settings file " + file.string() + " does not hold a JSON object");
  auto where = [&](const std::string& key) { return "\"" + key + "\" in " + file.string(); };
  // Only keys that are present are written, so values from a file read earlier stay unless this
  // one names them again.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    // Returns the error text, empty on success; a value of the wrong type leaves `dst` as it was.
    auto needString = [&](std::string& dst) -> std::string {
      if (!v.is_string()) return "The setting " + where(key) + " must be a string";
      dst = v.get<std::string>();
      return {};
    };
    std::string e;
    if (key == "applicationId") e = needString(out.options.applicationId);
    else if (key == "apiKey") e = needString(out.options.apiKey);
    else if (key == "projectId") e = needString(out.options.projectId);
    else if (key == "databasePath") {
      std::string p;
      e = needString(p);
      // The store stays in the data folder, as the project id's file does.
      fs::path dp(p);
      // "books/main.db" passes, while "/tmp/main.db" and "../main.db" do not. Any ".." part is
      // refused, even in "a/../b", which would end up inside. Testing e.empty() first keeps the
      // message about a wrong type from being replaced.
      bool inside = e.empty() && dp.is_relative() && !dp.has_root_name();  // empty: the default file
      for (auto& part : dp) inside = inside && part != "..";
      if (e.empty() && !inside)
        e = "The setting " + where(key) + " must be a path inside the data folder (relative, without '..')";
      out.databasePath = p;
    } else if (key == "passwordOpsLimit" || key == "passwordMemLimit") {
      bool ops = key == "passwordOpsLimit";
      std::uint64_t min = ops ? kMinPasswordOpsLimit : kMinPasswordMemLimit;
      // Memory is capped at 4 GiB (1 << 32 bytes) when the library's own maximum is higher.
      std::uint64_t max = ops ? crypto_pwhash_OPSLIMIT_MAX : std::min<std::uint64_t>(crypto_pwhash_MEMLIMIT_MAX, 1ull << 32);
      // Refuses -1, 2.5 and "3" before the value is read as unsigned, where a negative number
      // would turn into a huge one and the comparisons below would mean nothing.
      if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        e = "The setting " + where(key) + " must be a whole number";
      else if (v.get<std::uint64_t>() < min)
        e = "The setting " + where(key) + " must be at least " + std::to_string(min) +
            (ops ? " passes" : " bytes (64 MiB)") + ": passwords are never hashed more cheaply than that";
      else if (v.get<std::uint64_t>() > max)
        e = "The setting " + where(key) + " must be at most " + std::to_string(max);
      else if (ops)
        out.passwordOpsLimit = v.get<std::uint64_t>();
      else
        out.passwordMemLimit = static_cast<std::size_t>(v.get<std::uint64_t>());
    } else if (key == "backend") {
      e = needString(out.backend);
      if (e.empty() && out.backend != "sqlite" && out.backend != "hosted")
        e = "The setting " + where(key) + " must be \"sqlite\" or \"hosted\"";
    } else if (key == "serviceUrl") {
      e = needString(out.serviceUrl);
      // rfind with position 0 matches only at the start, so this is a prefix test, and a
      // case-sensitive one.
      if (e.empty() && out.serviceUrl.rfind("https://", 0) != 0 && out.serviceUrl.rfind("http://", 0) != 0)
        e = "The setting " + where(key) + " must be an http:// or https:// address";
    } else {
      e = "Unknown setting " + where(key);
    }
    if (!e.empty()) return R::Failure(e);
  }
  return R::Success();
}

// The store holds password hashes and session digests: the folders made for
// it and its files are the owner's alone, whatever the umask. A folder that
// already exists is the user's choice (it may be their home) and keeps its
// mode; the files in it are owner-only all the same.
void MakeStoreFolder(const fs::path& dir) {
  // Parents come first: for a/b/c with only a present, it makes b, then c. The recursion ends at a
  // folder that exists or at an empty path.
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return;
  MakeStoreFolder(dir.parent_path());
  // The umask can take bits away from mkdir's mode, so chmod sets them again, but only on a folder
  // this call has just made.
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);  // failures show when the file opens
}

// A new file is made owner-only before the database library opens it, so it
// is never readable by others, and its -wal and -shm files take its mode.
void CreateStoreFile(const fs::path& file) {
  // O_EXCL makes the open succeed only for a file created here, so the mode of an existing store
  // is not touched at this point. SQLite takes an empty file as a new database.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // there already, or the open will say why not
  ::fchmod(fd, 0600);
  ::close(fd);
}

// A store made before its files were owner-only is tightened once it is known
// to be ours (a foreign file is left exactly as it was).
void TightenStoreFiles(const fs::path& file) {
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);  // the library keeps -wal and -shm beside the real file
  if (ec) return;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path p = real;
    p += suffix;
    // O_NONBLOCK keeps the open from hanging on a named pipe. The type and mode are then read from
    // the descriptor, so the file that is tested is the file that is changed.
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // The mask 0077 picks the bits of group and others: 0644 leaves 0044 and is tightened, while
    // 0600 leaves 0 and is not changed.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0)
      Log::Warning("Could not make " + p.string() + " owner-only: " + std::strerror(errno));
    ::close(fd);
  }
  struct stat dir{};
  if (::stat(real.parent_path().c_str(), &dir) == 0 && (dir.st_mode & 0022) != 0)
    Log::Warning("Other users can replace the files of the account store in " + real.parent_path().string() +
                 ": make that folder owner-only (chmod 700)");
}
}  // namespace

// The defaults do not pass through ReadSettingsFile, where the minimums are enforced, so they are
// compared with them at compile time.
static_assert(crypto_pwhash_OPSLIMIT_INTERACTIVE >= kMinPasswordOpsLimit &&
              crypto_pwhash_MEMLIMIT_INTERACTIVE >= kMinPasswordMemLimit);

SqliteSettings::SqliteSettings()
    : passwordOpsLimit(crypto_pwhash_OPSLIMIT_INTERACTIVE),
      passwordMemLimit(crypto_pwhash_MEMLIMIT_INTERACTIVE) {}

TaskOutcome CheckBackendOptions(const BackendOptions& o) {
  using R = TaskOutcome;
  if (o.applicationId.empty()) return R::Failure("\"applicationId\" is missing");
  if (o.apiKey.empty()) return R::Failure("\"apiKey\" is missing");
  // Must come before the check of the characters, which reads projectId[0].
  if (o.projectId.empty()) return R::Failure("\"projectId\" is missing");
  // The project id names the database file: it must not be able to point elsewhere.
  bool ok = o.projectId.size() <= 64 && o.projectId[0] != '.';
  // With no slash in the set and no leading dot, the id is always a single plain file name:
  // "my-app.v2" gives my-app.v2.db, and "../x" is refused. Plain ranges keep the result
  // independent of the locale.
  for (char c : o.projectId)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      ok = false;
  if (!ok) return R::Failure("\"projectId\" must be 1 to 64 letters, digits, '-', '_' or '.', not starting with '.'");
  return R::Success();
}

// Later files override earlier ones: the project's first, then either the named configuration file
// or the user's own. Naming a file replaces the user's configuration and makes a missing file an
// error, whereas the other two may be absent.
TaskResult<SqliteSettings> LoadSqliteSettings(const SettingsSources& sources, bool requireOptions) {
  using R = TaskResult<SqliteSettings>;
  SqliteSettings s;
  std::vector<fs::path> looked;
  auto read = [&](const fs::path& file, bool mustExist) {
    // Noted even when the file turns out to be absent, so the error about a missing option can
    // list each place that was tried.
    looked.push_back(file);
    std::error_code ec;
    if (!mustExist && !fs::exists(file, ec)) return TaskOutcome::Success();
    return ReadSettingsFile(file, s);
  };
  if (!sources.projectDir.empty())
    if (TaskOutcome r = read(sources.projectDir / kSettingsFile, false); !r) return R::Unsucceeded(r);
  if (!sources.configFile.empty()) {
    if (TaskOutcome r = read(sources.configFile, true); !r) return R::Unsucceeded(r);
  } else if (sources.readUserConfig) {
    try {
      if (TaskOutcome r = read(UserConfigFolder() / kSettingsFile, false); !r) return R::Unsucceeded(r);
    } catch (const std::exception& e) {
      return R::Failure(e.what());
    }
  }
  // Checked after all the files are merged, so the required options may be spread over several of
  // them.
  if (requireOptions) {
    if (TaskOutcome r = CheckBackendOptions(s.options); !r) {
      std::string files;
      for (const auto& f : looked) files += (files.empty() ? "" : ", ") + f.string();
      return R::Failure("Backend setting " + r.ErrorText() + " (looked in: " + (files.empty() ? "no file" : files) + ")");
    }
  }
  if (s.backend == "hosted" && s.serviceUrl.empty())
    return R::Failure("Backend setting \"serviceUrl\" is missing: the \"hosted\" backend needs the account service's address");
  try {
    s.dataDir = sources.dataDir.empty() ? UserDataFolder() : sources.dataDir;
  } catch (const std::exception& e) {
    return R::Failure(e.what());
  }
  return R::Success(std::move(s));
}

// ReadSettingsFile refuses absolute paths, so one that arrives here was set in code; it is used as
// it stands. A relative path starts at the data folder.
fs::path DatabaseFile(const SqliteSettings& s) {
  if (s.databasePath.empty()) return s.dataDir / (s.options.projectId + ".db");
  return s.databasePath.is_absolute() ? s.databasePath : s.dataDir / s.databasePath;
}

// Depends on the data folder and project id alone, so it stays there even when `databasePath` puts
// the database elsewhere.
fs::path SessionFile(const SqliteSettings& s) { return s.dataDir / (s.options.projectId + ".session"); }

void SqliteBackend::WaitForIdle() const {
  if (worker) worker->WaitForIdle();
}

std::string SqliteBackend::OpenError() const { return worker ? worker->OpenError() : "no store"; }

SqliteBackend OpenSqliteBackend(const SqliteSettings& settings, MainThreadQueue& queue) {
  // libsodium must be started before the hashing and random functions are used. A repeated call
  // returns 1, which is not a failure, so several backends can be opened.
  if (sodium_init() < 0) throw std::runtime_error("the crypto library failed to start");
  SqliteBackend b;
  fs::path file = DatabaseFile(settings);
  // The order matters: the folder must exist before the file, and the file must have its mode
  // before the worker opens the database.
  MakeStoreFolder(file.parent_path());
  CreateStoreFile(file);
  b.worker = std::make_shared<SqliteWorker>(queue, file, settings.options);
  // Runs as a job because only the opened database can tell whether the file is ours; when it is
  // not Ok, no mode is changed.
  b.worker->Submit([](Database& db) {
    if (db.Ok()) TightenStoreFiles(db.Path());
  });
  b.store = MakeSqliteDocumentStore(b.worker);
  // The constructor queues the job that restores the remembered sign-in, so the worker has to
  // exist by now.
  b.auth = std::make_shared<SqliteAuthService>(b.worker, settings);
  return b;
}

SqliteBackendProvider::SqliteBackendProvider(MainThreadQueue& queue, SettingsSources sources)
    : queue_(queue), sources_(std::move(sources)) {}

TaskResult<BackendOptions> SqliteBackendProvider::ConfiguredOptions() {
  auto s = LoadSqliteSettings(sources_);
  if (!s.IsSucceeded()) return TaskResult<BackendOptions>::Failure(s.ErrorText());
  return TaskResult<BackendOptions>::Success(s.Value().options);
}

// The provider holds its workers weakly, so a store whose clients are all gone is passed over. The
// temporary backend only lends its WaitForIdle to the worker.
void SqliteBackendProvider::WaitForIdle() {
  for (auto& w : workers_)
    if (auto worker = w.lock()) SqliteBackend{nullptr, nullptr, worker}.WaitForIdle();
}

// Bad settings or options are reported in `error`, with `db` and `auth` left null. A failure to
// start the crypto library is thrown from OpenSqliteBackend instead.
BackendClients SqliteBackendProvider::Create(const std::string& instanceName, const BackendOptions& options) {
  BackendClients c;
  // The files need not hold the options, since the caller's replace them below and are checked on
  // their own. They still supply the hashing limits, the database path and the data folder.
  auto loaded = LoadSqliteSettings(sources_, /*requireOptions=*/false);
  if (!loaded.IsSucceeded()) {
    c.error = loaded.ErrorText();
    return c;
  }
  if (TaskOutcome r = CheckBackendOptions(options); !r) {
    c.error = "Backend instance \"" + instanceName + "\": " + r.ErrorText();
    return c;
  }
  SqliteSettings s = loaded.Value();
  s.options = options;
  SqliteBackend b = OpenSqliteBackend(s, queue_);
  workers_.push_back(b.worker);
  c.db = b.store;
  c.auth = b.auth;
  return c;
}

}  // namespace bookar
