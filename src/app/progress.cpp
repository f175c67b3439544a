/*
 * Turns step counts into progress text: Update decides whether a count is worth showing, and Draw
 * writes it as a bar redrawn in place or as a plain line. Both measure time on one replaceable
 * clock, from the start of the current stage. Finish pushes out the final state once and closes
 * the object, after which Update does nothing.
 */
#include "app/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/format.h"

namespace bookar {

namespace {
constexpr int kBarWidth = 30;
constexpr double kRedraw = 0.1;  // seconds between redraws of a bar
}  // namespace

Progress::Progress(std::ostream& out, bool terminal, std::string what, Seconds clock)
    : out_(out), terminal_(terminal), what_(std::move(what)), clock_(std::move(clock)) {
  if (!clock_) {
    const auto t0 = std::chrono::steady_clock::now();
    clock_ = [t0] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  }
  start_ = clock_();
}

Progress::~Progress() {
  if (open_) out_ << "\n" << std::flush;
}

bool Progress::ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

double Progress::SecondsLeft(double elapsed, long done, long total) {
  if (done <= 0 || total <= 0 || elapsed < 0) return -1;
  if (done >= total) return 0;
  // 20 of 100 steps in 10 s gives 10 * 80 / 20 = 40 s.
  return elapsed * static_cast<double>(total - done) / static_cast<double>(done);
}

std::string Progress::FormatDuration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 reads "1 min 00 s", not "60 s".
  const long s = std::max(0l, std::lround(seconds));
  auto two = [](long v) {
    std::string text = std::to_string(v);
    if (v < 10) text.insert(text.begin(), '0');
    return text;
  };
  if (s < 60) return Cat(s, " s");
  if (s < 3600) return Cat(s / 60, " min ", two(s % 60), " s");
  return Cat(s / 3600, " h ", two(s / 60 % 60), " min");
}

void Progress::Update(long done, long total) {
  if (finished_ || total <= 0) return;
  if (total != total_) {  // a new stage: its own clock and tenths
    total_ = total;
    start_ = clock_();
    lastTenth_ = -1;
    lastDraw_ = -1;
  }
  done = std::clamp(done, 0l, total);
  const double now = clock_();
  if (terminal_) {
    // The redraw interval does not hold back done == total, so the full bar is not lost to it.
    if (done == lastDone_ || (done < total && lastDraw_ >= 0 && now - lastDraw_ < kRedraw)) return;
  } else {
    // 29 of 40 steps is tenth 7; the next line waits for step 32, tenth 8.
    const int tenth = static_cast<int>(done * 10 / total);
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
  }
  lastDone_ = done;
  lastDraw_ = now;
  Draw(done, total, now);
}

void Progress::Finish() {
  if (finished_) return;
  if (total_ > 0 && lastDone_ != total_) {
    // With these marks cleared, neither the tenth nor the interval can hold back the final state.
    lastTenth_ = -1;
    lastDraw_ = -1;
    Update(total_, total_);
  }
  if (open_) out_ << "\n" << std::flush;
  open_ = false;
  finished_ = true;
}

void Progress::Draw(long done, long total, double now) {
  const double left = SecondsLeft(now - start_, done, total);
  const std::string when = done >= total ? Cat("done in ", FormatDuration(now - start_))
                           : left < 0    ? std::string("time left not known yet")
                                         : Cat("about ", FormatDuration(left), " left");
  const long pct = done * 100 / total;
  if (terminal_) {
    const int filled = static_cast<int>(done * kBarWidth / total);
    // The erase code after the text removes what a longer earlier line left behind.
    out_ << "\r" << what_ << " [" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] " << done
         << "/" << total << " " << when << "\x1b[K" << std::flush;
    open_ = true;
  } else {
    out_ << what_ << ": " << done << "/" << total << " (" << pct << "%), " << when << "\n" << std::flush;
  }
}

}  // namespace bookar
