#include "backends/sqlite/sqlite_backend.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "backends/sqlite/sqlite_worker.h"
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
std::string ReadSettingsFile(const fs::path& file, SqliteSettings& out) {
  std::string text, why;
  if (!ReadRegularFile(file, kMaxSettingsFileBytes, text, why))
    return "Cannot read the settings file " + file.string() + ": " + why;
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return "The settings file " + file.string() + " is not valid JSON";
  if (!j.is_object()) return "The settings file " + file.string() + " does not hold a JSON object";
  auto where = [&](const std::string& key) { return "\"" + key + "\" in " + file.string(); };
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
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
      bool inside = e.empty() && dp.is_relative() && !dp.has_root_name();  // empty: the default file
      for (auto& part : dp) inside = inside && part != "..";
      if (e.empty() && !inside)
        e = "The setting " + where(key) + " must be a path inside the data folder (relative, without '..')";
      out.databasePath = p;
    } else if (key == "passwordOpsLimit" || key == "passwordMemLimit") {
      bool ops = key == "passwordOpsLimit";
      std::uint64_t min = ops ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_MEMLIMIT_MIN;
      std::uint64_t max = ops ? crypto_pwhash_OPSLIMIT_MAX : std::min<std::uint64_t>(crypto_pwhash_MEMLIMIT_MAX, 1ull << 32);
      if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        e = "The setting " + where(key) + " must be a whole number";
      else if (v.get<std::uint64_t>() < min || v.get<std::uint64_t>() > max)
        e = "The setting " + where(key) + " must be between " + std::to_string(min) + " and " +
            std::to_string(max);
      else if (ops)
        out.passwordOpsLimit = v.get<std::uint64_t>();
      else
        out.passwordMemLimit = static_cast<std::size_t>(v.get<std::uint64_t>());
    } else {
      e = "Unknown setting " + where(key);
    }
    if (!e.empty()) return e;
  }
  return {};
}
}  // namespace

SqliteSettings::SqliteSettings()
    : passwordOpsLimit(crypto_pwhash_OPSLIMIT_INTERACTIVE),
      passwordMemLimit(crypto_pwhash_MEMLIMIT_INTERACTIVE) {}

std::string CheckBackendOptions(const BackendOptions& o) {
  if (o.applicationId.empty()) return "\"applicationId\" is missing";
  if (o.apiKey.empty()) return "\"apiKey\" is missing";
  if (o.projectId.empty()) return "\"projectId\" is missing";
  // The project id names the database file: it must not be able to point elsewhere.
  bool ok = o.projectId.size() <= 64 && o.projectId[0] != '.';
  for (char c : o.projectId)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      ok = false;
  if (!ok) return "\"projectId\" must be 1 to 64 letters, digits, '-', '_' or '.', not starting with '.'";
  return {};
}

TaskResult<SqliteSettings> LoadSqliteSettings(const SettingsSources& sources, bool requireOptions) {
  using R = TaskResult<SqliteSettings>;
  SqliteSettings s;
  std::vector<fs::path> looked;
  auto read = [&](const fs::path& file, bool mustExist) -> std::string {
    looked.push_back(file);
    std::error_code ec;
    if (!mustExist && !fs::exists(file, ec)) return {};
    return ReadSettingsFile(file, s);
  };
  if (!sources.projectDir.empty())
    if (auto e = read(sources.projectDir / kSettingsFile, false); !e.empty()) return R::Failure(e);
  if (!sources.configFile.empty()) {
    if (auto e = read(sources.configFile, true); !e.empty()) return R::Failure(e);
  } else if (sources.readUserConfig) {
    try {
      if (auto e = read(UserConfigFolder() / kSettingsFile, false); !e.empty()) return R::Failure(e);
    } catch (const std::exception& e) {
      return R::Failure(e.what());
    }
  }
  if (requireOptions) {
    if (std::string e = CheckBackendOptions(s.options); !e.empty()) {
      std::string files;
      for (const auto& f : looked) files += (files.empty() ? "" : ", ") + f.string();
      return R::Failure("Backend setting " + e + " (looked in: " + (files.empty() ? "no file" : files) + ")");
    }
  }
  try {
    s.dataDir = sources.dataDir.empty() ? UserDataFolder() : sources.dataDir;
  } catch (const std::exception& e) {
    return R::Failure(e.what());
  }
  return R::Success(std::move(s));
}

fs::path DatabaseFile(const SqliteSettings& s) {
  if (s.databasePath.empty()) return s.dataDir / (s.options.projectId + ".db");
  return s.databasePath.is_absolute() ? s.databasePath : s.dataDir / s.databasePath;
}

fs::path SessionFile(const SqliteSettings& s) { return s.dataDir / (s.options.projectId + ".session"); }

void SqliteBackend::WaitForIdle() const {
  if (worker) worker->WaitForIdle();
}

std::string SqliteBackend::OpenError() const { return worker ? worker->OpenError() : "no store"; }

SqliteBackend OpenSqliteBackend(const SqliteSettings& settings, MainThreadQueue& queue) {
  if (sodium_init() < 0) throw std::runtime_error("the crypto library failed to start");
  SqliteBackend b;
  b.worker = std::make_shared<SqliteWorker>(queue, DatabaseFile(settings), settings.options);
  b.store = MakeSqliteDocumentStore(b.worker);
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

void SqliteBackendProvider::WaitForIdle() {
  for (auto& w : workers_)
    if (auto worker = w.lock()) SqliteBackend{nullptr, nullptr, worker}.WaitForIdle();
}

BackendClients SqliteBackendProvider::Create(const std::string& instanceName, const BackendOptions& options) {
  BackendClients c;
  auto loaded = LoadSqliteSettings(sources_, /*requireOptions=*/false);
  if (!loaded.IsSucceeded()) {
    c.error = loaded.ErrorText();
    return c;
  }
  if (std::string e = CheckBackendOptions(options); !e.empty()) {
    c.error = "Backend instance \"" + instanceName + "\": " + e;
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
