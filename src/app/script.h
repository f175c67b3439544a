#pragma once
// Scripted sessions: a text file that scripts the world at given game times.
//
//   # time   command   arguments          (see docs/runner.md)
//   0        load      ARScene
//   1.5      page      Page1
//   +0.5     gaze      Book/Page1/Buttons/Model1
//
// A time is seconds of game time, or +seconds after the previous line. Each
// line runs at the start of the first frame whose time has reached it, in
// the frame's input phase, so runs are deterministic.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bookar {

struct ScriptLine {
  double time = 0;
  std::string command;
  std::vector<std::string> args;
  int lineNumber = 0;
};

class ScriptCommands {
 public:
  // Runs a command; returns false with a message when it cannot.
  using Handler = std::function<bool(const std::vector<std::string>& args, std::string& error)>;
  struct Command {
    int minArgs = 0;
    int maxArgs = 0;  // -1: any
    std::string usage;
    Handler run;
  };
  void Add(const std::string& name, Command c) { commands_[name] = std::move(c); }
  const Command* Find(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, Command> commands_;
};

// Splits a line into words; "double quotes" keep spaces, # starts a comment.
bool SplitScriptWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// Parses a script; every problem is reported as "file:line: reason".
bool ParseScript(const std::string& text, const std::string& fileName, const ScriptCommands& commands,
                 std::vector<ScriptLine>& lines, std::vector<std::string>& errors);

}  // namespace bookar
