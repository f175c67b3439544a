#pragma once
// The engine's log: plain information, warning and error lines, exactly as the
// code writes them. The runner prints them; tests capture them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bookar {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
  double time = 0;  // game time of the frame it was written in (see Log::SetTime)
};

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);
// Main thread: the game time that lines written from now on carry, from any
// thread. The frame loop sets it each frame once the clock has advanced (and
// whoever moves the clock outside a frame sets it too), so a line written on
// a worker carries the time of the frame it was written in, and no thread
// but the main one ever reads the engine.
void SetTime(double seconds);
double Time();
}  // namespace Log

const char* LogLevelName(LogLevel level);

// Receivers of every line. Registration is main-thread only; writing from a
// worker thread is serialised internally so tool code may log too.
using LogSink = std::function<void(const LogLine&)>;
int AddLogSink(LogSink sink);
void RemoveLogSink(int id);

// Collects every line written while it lives (tests, the runner's dump).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& Lines() const { return lines_; }
  std::vector<std::string> Texts() const;
  bool Contains(std::string_view text) const;   // an exact line
  int Count(std::string_view text) const;       // exact lines
  void Clear() { lines_.clear(); }

 private:
  int id_;
  std::vector<LogLine> lines_;
};

}  // namespace bookar
