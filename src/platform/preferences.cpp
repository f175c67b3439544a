/*
 * Keeps a map of typed values in memory and mirrors it to a JSON file. The constructor loads the
 * file once; after that the getters and setters touch only the map, and changes reach the disk
 * only through Save(). Each value is stored under a type tag, so Load() restores the same type
 * Save() saw. Loading is all or nothing: one bad entry rejects the whole file.
 */
#include "platform/preferences.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/content/json_file.h"
#include "platform/file_read.h"
#include "platform/format.h"
#include "platform/log.h"

namespace bookar {

namespace fs = std::filesystem;

Preferences::Preferences(fs::path file) : file_(std::move(file)) { Load(); }

namespace {
bool IntFits(const nlohmann::json& v) {
  // The parser stores non-negative integers as unsigned, so they are compared unsigned first. Read
  // as int64, 18446744073709551615 would wrap to -1 and pass the range test below.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
  return v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
}
bool FloatFits(const nlohmann::json& v) {
  // Compared as a double, before narrowing: 1e39 is a finite double but lies beyond FLT_MAX, about
  // 3.4e38. Whole numbers pass too.
  return v.is_number() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) <= FLT_MAX;
}

// Text that is not UTF-8 (an id written by another client) cannot go into
// JSON as it is, so it is stored byte for byte as hex and read back the same.
bool IsUtf8(const std::string& s) {
  // dump() in its default strict mode throws type_error on invalid UTF-8, so a trial dump serves
  // as the validator.
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::string ToHex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a negative char would shift to a negative index. Byte 0xE9 gives
  // digits[14] and digits[9], "e9".
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool FromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2) return false;
  // Accepts just the lowercase digits ToHex writes; "4A" is refused.
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}
}  // namespace

void Preferences::Load() {
  std::error_code ec;
  // A missing file is a normal first start: the map stays empty and nothing is logged.
  if (file_.empty() || !fs::exists(file_, ec)) return;
  TaskResult<std::string> read = ReadRegularFile(file_, kMaxSettingsFileBytes);
  const std::string& text = read.Value();
  std::string reason = read.ErrorText();
  if (!read) {
    values_.clear();
    // A regular file whose read failed skips this branch and is set aside below like one that
    // fails to parse.
    if (!fs::is_regular_file(file_, ec)) {
      // Nothing stored to keep: a FIFO or a folder in its place.
      Log::Error(Cat("Stored preferences in ", file_.string(), " are unreadable (", reason,
                     "); starting with empty preferences."));
      return;
    }
  } else {
    try {
      nlohmann::json j;
      std::string where;
      if (!ParseJsonText(text, j, where, reason)) throw std::runtime_error(where.empty() ? reason : where + ": " + reason);
      if (!j.is_object()) throw std::runtime_error("not a JSON object");
      // Filled separately and moved into values_ after the last entry passes, so a throw midway
      // leaves no partial set.
      std::map<std::string, Value> loaded;
      for (auto& [key, v] : j.items()) {
        // An entry has exactly one member, its type tag, as in "volume": {"float": 0.5}.
        if (!v.is_object() || v.size() != 1) throw std::runtime_error("entry '" + key + "' has no type");
        const std::string type = v.begin().key();
        const nlohmann::json& val = v.begin().value();
        if (type == "int" && IntFits(val))
          loaded[key] = val.get<int>();
        else if (type == "float" && FloatFits(val))
          loaded[key] = val.get<float>();
        else if (type == "string" && val.is_string())
          loaded[key] = val.get<std::string>();
        else if (std::string bytes; type == "bytes" && val.is_string() && FromHex(val.get<std::string>(), bytes))
          loaded[key] = std::move(bytes);
        else
          throw std::runtime_error("entry '" + key + "' has a bad value");
      }
      values_ = std::move(loaded);
      return;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  // Keep the unreadable file for inspection; never overwrite it with empties.
  fs::path aside = file_;
  aside += ".corrupt";
  fs::rename(file_, aside, ec);
  Log::Error(Cat("Stored preferences in ", file_.string(), " are unreadable (", reason,
                 "); starting with empty preferences. The file was kept as ", aside.string(), "."));
  values_.clear();
}

int Preferences::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  // No conversion between types: a key set with SetFloat reads as the fallback here, though HasKey
  // reports it.
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return fallback;
}

float Preferences::GetFloat(const std::string& key, float fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return fallback;
}

std::string Preferences::GetString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return fallback;
}

void Preferences::SetInt(const std::string& key, int value) { values_[key] = value; }
void Preferences::SetFloat(const std::string& key, float value) { values_[key] = value; }
void Preferences::SetString(const std::string& key, const std::string& value) { values_[key] = value; }
bool Preferences::HasKey(const std::string& key) const { return values_.count(key) > 0; }
void Preferences::DeleteKey(const std::string& key) { values_.erase(key); }
void Preferences::DeleteAll() { values_.clear(); }

bool Preferences::Save() {
  // In-memory preferences have nowhere to write, which counts as success.
  if (file_.empty()) return true;
  nlohmann::json j = nlohmann::json::object();
  for (auto& [key, v] : values_) {
    if (auto* i = std::get_if<int>(&v)) j[key] = {{"int", *i}};
    else if (auto* f = std::get_if<float>(&v)) j[key] = {{"float", *f}};
    else if (const std::string& text = std::get<std::string>(v); IsUtf8(text)) j[key] = {{"string", text}};
    else j[key] = {{"bytes", ToHex(text)}};
  }
  std::error_code ec;
  // The error code is not tested here; if the folder is unusable, the stream below fails and
  // reports it.
  fs::create_directories(file_.parent_path(), ec);
  // Written beside the target so the rename stays within one file system.
  fs::path tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.dump(2) << "\n";
    // Flushed before the test so that buffered write errors show in the stream state. The
    // enclosing block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      Log::Error(Cat("Stored preferences could not be written to ", tmp.string(), "."));
      return false;
    }
  }
  fs::rename(tmp, file_, ec);  // atomic: a crash leaves the old file or the new one
  if (ec) {
    Log::Error(Cat("Stored preferences could not be saved to ", file_.string(), ": ", ec.message()));
    return false;
  }
  return true;
}

}  // namespace bookar
