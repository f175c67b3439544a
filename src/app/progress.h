#pragma once
// Progress of a long command (building tracker data, an evaluation): a bar
// redrawn in place on a terminal (done, total, time left), plain lines now
// and then when the output goes to a file or a pipe.
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace bookar {

class Progress {
 public:
  using Seconds = std::function<double()>;  // time since some fixed start

  // `terminal`: draw a bar; otherwise print a line at every tenth of the work.
  Progress(std::ostream& out, bool terminal, std::string what, Seconds clock = {});
  ~Progress();  // ends an unfinished bar's line

  // done of total steps; a new total starts a new stage of the same label.
  void Update(long done, long total);
  void Finish();  // the final state, once

  // Whether standard error is a terminal (where the commands draw their bars).
  static bool ErrorIsTerminal();

  // Estimated seconds left after `elapsed` seconds for `done` of `total`; a
  // negative value when there is nothing to estimate from yet.
  static double SecondsLeft(double elapsed, long done, long total);
  // "5 s", "1 min 05 s", "2 h 03 min".
  static std::string FormatDuration(double seconds);

 private:
  void Draw(long done, long total, double now);

  std::ostream& out_;
  bool terminal_;
  std::string what_;
  Seconds clock_;
  double start_ = 0, lastDraw_ = -1;
  long lastDone_ = -1, total_ = 0;
  int lastTenth_ = -1;
  bool open_ = false, finished_ = false;
};

}  // namespace bookar
