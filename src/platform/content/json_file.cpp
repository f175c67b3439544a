#include "platform/content/json_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bookar {

bool ReadJsonFile(const std::string& file, nlohmann::json& out, std::vector<LoadError>& errors,
                  const std::string& shownName) {
  std::string shown = shownName.empty() ? std::filesystem::path(file).filename().string() : shownName;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    errors.push_back({shown, "", "cannot open the file"});
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  try {
    out = nlohmann::json::parse(text);
    return true;
  } catch (const nlohmann::json::parse_error& e) {
    std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    int line = 1, col = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    std::string what = e.what();
    auto cut = what.find("syntax error");
    errors.push_back({shown, "line " + std::to_string(line) + ", column " + std::to_string(col),
                      "not valid JSON (" + (cut == std::string::npos ? what : what.substr(cut)) + ")"});
    return false;
  }
}

}  // namespace bookar
