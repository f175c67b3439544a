#pragma once
// Stored preferences: small typed values kept in a file in the user's data
// folder ("LastSelectedChild", "deviceDPI"). Save() writes the file
// atomically; an unreadable file is reported, kept aside, and replaced by
// empty preferences.
#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace bookar {

class Preferences {
 public:
  Preferences() = default;  // in memory only
  explicit Preferences(std::filesystem::path file);

  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Writes to the file; false (and a logged error) when it cannot.
  bool Save();
  const std::filesystem::path& file() const { return file_; }

 private:
  using Value = std::variant<int, float, std::string>;
  void Load();
  std::filesystem::path file_;
  std::map<std::string, Value> values_;
};

}  // namespace bookar
