#include "app/script.h"

#include <charconv>
#include <sstream>

namespace bookar {

std::vector<std::string> ScriptCommands::Names() const {
  std::vector<std::string> out;
  for (auto& [n, c] : commands_) out.push_back(n);
  return out;
}

bool SplitScriptWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string cur;
  bool inQuotes = false, have = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inQuotes) {
      if (c == '\\' && i + 1 < line.size()) {
        cur += line[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        cur += c;
      }
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      inQuotes = true;
      have = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (have) words.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (inQuotes) {
    error = "unterminated quote";
    return false;
  }
  if (have) words.push_back(cur);
  return true;
}

namespace {
bool ParseSeconds(const std::string& s, double& out) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && out >= 0;
}
}  // namespace

bool ParseScript(const std::string& text, const std::string& fileName, const ScriptCommands& commands,
                 std::vector<ScriptLine>& lines, std::vector<std::string>& errors) {
  std::size_t before = errors.size();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  double last = 0;
  auto fail = [&](const std::string& why) { errors.push_back(fileName + ":" + std::to_string(number) + ": " + why); };
  while (std::getline(in, raw)) {
    ++number;
    std::vector<std::string> words;
    std::string err;
    if (!SplitScriptWords(raw, words, err)) {
      fail(err);
      continue;
    }
    if (words.empty()) continue;
    if (words.size() < 2) {
      fail("expected a time and a command");
      continue;
    }
    ScriptLine line;
    line.lineNumber = number;
    bool relative = words[0][0] == '+';
    double t = 0;
    if (!ParseSeconds(relative ? words[0].substr(1) : words[0], t)) {
      fail("'" + words[0] + "' is not a time in seconds");
      continue;
    }
    line.time = relative ? last + t : t;
    if (line.time + 1e-9 < last) {
      fail("time " + words[0] + " is earlier than the line before");
      continue;
    }
    last = line.time;
    line.command = words[1];
    line.args.assign(words.begin() + 2, words.end());
    const ScriptCommands::Command* c = commands.Find(line.command);
    if (!c) {
      std::string known;
      for (auto& n : commands.Names()) known += (known.empty() ? "" : ", ") + n;
      fail("unknown command '" + line.command + "' (known: " + known + ")");
      continue;
    }
    int n = static_cast<int>(line.args.size());
    if (n < c->minArgs || (c->maxArgs >= 0 && n > c->maxArgs)) {
      fail("usage: " + line.command + " " + c->usage);
      continue;
    }
    lines.push_back(std::move(line));
  }
  return errors.size() == before;
}

}  // namespace bookar
