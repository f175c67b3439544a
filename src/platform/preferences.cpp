#include "platform/preferences.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/log.h"

namespace bookar {

namespace fs = std::filesystem;

Preferences::Preferences(fs::path file) : file_(std::move(file)) { Load(); }

void Preferences::Load() {
  std::error_code ec;
  if (file_.empty() || !fs::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string reason;
  try {
    auto j = nlohmann::json::parse(text.str());
    if (!j.is_object()) throw std::runtime_error("not a JSON object");
    std::map<std::string, Value> loaded;
    for (auto& [key, v] : j.items()) {
      if (!v.is_object() || v.size() != 1) throw std::runtime_error("entry '" + key + "' has no type");
      const std::string type = v.begin().key();
      const nlohmann::json& val = v.begin().value();
      if (type == "int" && val.is_number_integer())
        loaded[key] = val.get<int>();
      else if (type == "float" && val.is_number())
        loaded[key] = val.get<float>();
      else if (type == "string" && val.is_string())
        loaded[key] = val.get<std::string>();
      else
        throw std::runtime_error("entry '" + key + "' has a bad value");
    }
    values_ = std::move(loaded);
    return;
  } catch (const std::exception& e) {
    reason = e.what();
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
  if (file_.empty()) return true;
  nlohmann::json j = nlohmann::json::object();
  for (auto& [key, v] : values_) {
    if (auto* i = std::get_if<int>(&v)) j[key] = {{"int", *i}};
    else if (auto* f = std::get_if<float>(&v)) j[key] = {{"float", *f}};
    else j[key] = {{"string", std::get<std::string>(v)}};
  }
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  fs::path tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.dump(2) << "\n";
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
