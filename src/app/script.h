#pragma once
// Scripted sessions: a text file that scripts the world at given game times.
//
//   # time   command   arguments          (see docs/runner.md)
//   0        load      ARScene
//   1.5      page      Page1
//   +0.5     gaze      Book/Page1/Buttons/Model1
//   start    permission android.permission.CAMERA denied
//
// A time is seconds of game time, or +seconds after the previous line. Each
// line runs at the start of the first frame whose time has reached it, in
// the frame's input phase, so runs are deterministic. Lines timed `start`
// come first and run before the first scene loads: the device as the app
// finds it when it starts (permissions, screen, model).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/task_result.h"

namespace bookar {

struct ScriptLine {
  double time = 0;
  std::string command;
  std::vector<std::string> args;
  int lineNumber = 0;
  bool atStart = false;  // timed `start`: runs before the first scene loads
};

class ScriptCommands {
 public:
  // Runs a command, or says why it cannot.
  using Handler = std::function<TaskOutcome(const std::vector<std::string>& args)>;
  struct Command {
    int minArgs = 0;
    int maxArgs = 0;  // -1: any
    std::string usage;
    Handler run;
    // Checks the arguments when the script is read (numbers and their
    // ranges, a nested command), so a bad line stops the run before it
    // starts. Optional; `run` still reports what only the world can tell.
    Handler check = nullptr;
  };
  void Add(const std::string& name, Command c) { commands_[name] = std::move(c); }
  const Command* Find(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> Names() const;
  // A command name and its arguments as a script line gives them: known,
  // the right number of arguments, and its own check.
  TaskOutcome Check(const std::string& name, const std::vector<std::string>& args) const;
  // Runs a checked command.
  TaskOutcome Run(const std::string& name, const std::vector<std::string>& args) const;

 private:
  std::map<std::string, Command> commands_;
};

// The longest game time a script line, `--seconds` or `--dump-at` may name:
// a day. Longer runs are mistakes, and far beyond it a fixed step no longer
// moves a double clock on.
inline constexpr double kMaxGameSeconds = 86400;

// A finite decimal number within [min, max]; else a failure whose reason
// names `what` (for example "the distance").
TaskResult<double> ParseNumber(const std::string& text, double min, double max, const std::string& what);
// A whole number within [min, max].
TaskResult<long long> ParseWhole(const std::string& text, long long min, long long max, const std::string& what);

// Splits a line into words; "double quotes" keep spaces, # starts a comment.
TaskResult<std::vector<std::string>> SplitScriptWords(const std::string& line);

// Parses a script; every problem is reported as "file:line: reason".
bool ParseScript(const std::string& text, const std::string& fileName, const ScriptCommands& commands,
                 std::vector<ScriptLine>& lines, std::vector<std::string>& errors);

}  // namespace bookar
