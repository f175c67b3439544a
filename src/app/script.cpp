/*
 * Turns the text of a script into checked lines, and looks up, checks and runs the commands they
 * name. ParseScript splits each text line with SplitScriptWords, reads its time with ParseNumber
 * and passes the command to ScriptCommands::Check; a line is kept only when all of these succeed.
 * A bad line is recorded and reading goes on, so one pass reports a problem for each bad line.
 * Commands have to be registered before a script is parsed, or their lines count as unknown.
 */
#include "app/script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/format.h"

namespace bookar {

std::vector<std::string> ScriptCommands::Names() const {
  std::vector<std::string> out;
  for (auto& [n, c] : commands_) out.push_back(n);
  return out;
}

// Tests the name, then the argument count, then the command's own check, so that check may index
// its first minArgs arguments without testing the size.
TaskOutcome ScriptCommands::Check(const std::string& name, const std::vector<std::string>& args) const {
  const Command* c = Find(name);
  if (!c) {
    std::string known;
    for (auto& n : Names()) known += (known.empty() ? "" : ", ") + n;
    return TaskOutcome::Failure("unknown command '" + name + "' (known: " + known + ")");
  }
  int n = static_cast<int>(args.size());
  if (n < c->minArgs || (c->maxArgs >= 0 && n > c->maxArgs))
    return TaskOutcome::Failure("usage: " + name + " " + c->usage);
  if (!c->check) return TaskOutcome::Success();
  TaskOutcome checked = c->check(args);
  if (!checked) return TaskOutcome::Failure(name + ": " + checked.ErrorText());
  return checked;
}

TaskOutcome ScriptCommands::Run(const std::string& name, const std::vector<std::string>& args) const {
  const Command* c = Find(name);
  // Only the name is looked up again; the handler gets the arguments uncounted and relies on an
  // earlier Check.
  if (!c) return TaskOutcome::Failure("unknown command '" + name + "'");
  return c->run(args);
}

TaskResult<double> ParseNumber(const std::string& text, double min, double max, const std::string& what) {
  using R = TaskResult<double>;
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;  // "+2" reads as 2; from_chars takes no sign of its own
  auto r = std::from_chars(b, e, v);
  // from_chars accepts "inf" and "nan", and reports "1e999" as out of range. They are refused
  // before the bounds test, because NaN compares false with both bounds and would pass it.
  if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && r.ptr == e && !std::isfinite(v)))
    return R::Failure(what + " must be a finite number, not '" + text + "'");
  // The whole text has to be used up: "1.5s" stops at the s and fails. b == e covers an empty text
  // and a lone "+".
  if (r.ec != std::errc() || r.ptr != e || b == e) return R::Failure(what + " must be a number, not '" + text + "'");
  if (v < min || v > max) {
    // Bounds as a reader writes them: 1000000, 0.0001.
    auto plain = [](double x) {
      char b[32];
      std::snprintf(b, sizeof b, "%.15g", x);
      return std::string(b);
    };
    return R::Failure(what + " must be from " + plain(min) + " to " + plain(max) + ", not " + text);
  }
  return R::Success(v);
}

TaskResult<long long> ParseWhole(const std::string& text, long long min, long long max, const std::string& what) {
  using R = TaskResult<long long>;
  // Going through a double means "1e3" and "5.0" count as whole numbers, 1000 and 5.
  TaskResult<double> v = ParseNumber(text, static_cast<double>(min), static_cast<double>(max), what);
  if (!v) return R::Unsucceeded(v);
  if (v.Value() != std::floor(v.Value())) return R::Failure(what + " must be a whole number, not '" + text + "'");
  return R::Success(static_cast<long long>(v.Value()));
}

TaskResult<std::vector<std::string>> SplitScriptWords(const std::string& line) {
  using R = TaskResult<std::vector<std::string>>;
  std::vector<std::string> words;
  std::string cur;
  // `have` tells an empty quoted word from no word: "" in quotes gives an empty argument, while a
  // run of spaces gives nothing.
  bool inQuotes = false, have = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inQuotes) {
      // A backslash escapes the next character only inside quotes; elsewhere it is an ordinary
      // character.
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
  if (inQuotes) return R::Failure("unterminated quote");
  if (have) words.push_back(cur);
  return R::Success(std::move(words));
}

bool ParseScript(const std::string& text, const std::string& fileName, const ScriptCommands& commands,
                 std::vector<ScriptLine>& lines, std::vector<std::string>& errors) {
  std::size_t before = errors.size();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  double last = 0;
  bool timed = false;  // a timed line has been read
  auto fail = [&](const std::string& why) { errors.push_back(fileName + ":" + std::to_string(number) + ": " + why); };
  while (std::getline(in, raw)) {
    ++number;
    TaskResult<std::vector<std::string>> split = SplitScriptWords(raw);
    if (!split) {
      fail(split.ErrorText());
      continue;
    }
    const std::vector<std::string>& words = split.Value();
    if (words.empty()) continue;
    if (words.size() < 2) {
      fail("expected a time and a command");
      continue;
    }
    ScriptLine line;
    line.lineNumber = number;
    if (words[0] == "start") {
      if (timed) {
        fail("a start line comes before every timed line");
        continue;
      }
      line.atStart = true;
      line.command = words[1];
      line.args.assign(words.begin() + 2, words.end());
      if (TaskOutcome checked = commands.Check(line.command, line.args); !checked) fail(checked.ErrorText());
      else lines.push_back(std::move(line));
      continue;
    }
    // Set before the time and command are checked, so even a faulty timed line rules out later
    // start lines.
    timed = true;
    bool relative = words[0][0] == '+';
    TaskResult<double> t = ParseNumber(relative ? words[0].substr(1) : words[0], 0, kMaxGameSeconds, "the time");
    if (!t) {
      fail(t.ErrorText());
      continue;
    }
    // After a line at 1.5, "+0.5" gives 2. The sum needs its own limit test, since 86400 followed
    // by "+1" passes ParseNumber.
    line.time = relative ? last + t.Value() : t.Value();
    if (line.time > kMaxGameSeconds) {
      fail(Cat("the time ", words[0], " comes to ", line.time, " s, beyond the longest run (", kMaxGameSeconds, " s)"));
      continue;
    }
    // The tolerance absorbs rounding: three lines of "+0.1" add up to slightly more than 0.3, and
    // a following "0.3" must still be accepted.
    if (line.time + 1e-9 < last) {
      fail("time " + words[0] + " is earlier than the line before");
      continue;
    }
    // Moved on before the command is checked, so a bad command does not shift the relative times
    // after it.
    last = line.time;
    line.command = words[1];
    line.args.assign(words.begin() + 2, words.end());
    if (TaskOutcome checked = commands.Check(line.command, line.args); !checked) {
      fail(checked.ErrorText());
      continue;
    }
    lines.push_back(std::move(line));
  }
  return errors.size() == before;
}

}  // namespace bookar
