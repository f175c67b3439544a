/*
 * Finds the per-user data and config folders from environment variables and checks names meant to
 * be a single path component. HOME is read only when the more specific variables yield no path, so
 * its absence throws only then.
 */
#include "platform/user_data.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bookar {

namespace fs = std::filesystem;

namespace {
// Relative values of the XDG variables are to be ignored.
fs::path FromEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  fs::path p(v);
  return p.is_absolute() ? p : fs::path();
}

fs::path Home() {
  fs::path h = FromEnv("HOME");
  if (h.empty()) throw std::runtime_error("Cannot find the user's folders: HOME is not set");
  return h;
}
}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

fs::path UserDataFolder() {
  fs::path dir;
  // Unlike the XDG variables, a relative value counts here: "data" with /tmp as the current
  // directory gives /tmp/data.
  if (const char* v = std::getenv("BOOKAR_DATA_DIR"); v && *v) {
    dir = fs::absolute(fs::path(v));
  } else if (fs::path x = FromEnv("XDG_DATA_HOME"); !x.empty()) {
    dir = x / "bookar";
  } else {
    dir = Home() / ".local" / "share" / "bookar";
  }
  std::error_code ec;
  // False without an error when the folder already exists, so `made` marks a folder created by
  // this call.
  bool made = fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir))
    throw std::runtime_error("Cannot create the user data folder " + dir.string() +
                             (ec ? ": " + ec.message() : std::string(": not a folder")));
  // A folder that was already there keeps its permissions.
  if (made) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return dir;
}

fs::path UserConfigFolder() {
  if (fs::path x = FromEnv("XDG_CONFIG_HOME"); !x.empty()) return x / "bookar";
  return Home() / ".config" / "bookar";
}

}  // namespace bookar
