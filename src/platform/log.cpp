/*
 * Stamps each line with the stored frame time and hands it to the registered sinks in the order
 * they were added. Writing, adding and removing share one lock, held while the sinks run, so lines
 * from different threads are delivered one at a time. The frame time is a separate atomic, so
 * setting it never waits for a sink.
 */
#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace bookar {

namespace {
struct Sinks {
  std::recursive_mutex mutex;  // recursive: a sink may log or remove itself
  std::vector<std::pair<int, LogSink>> list;
  int next = 1;
};
Sinks& GetSinks() {
  // Built on first use, so logging during another file's static initialisation works.
  static Sinks sinks;
  return sinks;
}
// Relaxed order is enough: no other data is published through this value.
std::atomic<double> frameTime{0.0};
}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void Log::Write(LogLevel level, std::string_view text) {
  auto& s = GetSinks();
  std::lock_guard lock(s.mutex);
  LogLine line{level, std::string(text), frameTime.load(std::memory_order_relaxed)};
  auto list = s.list;  // a sink may remove itself while being called
  // A sink added during this loop starts with the next line; one removed during it may still
  // receive this one.
  for (auto& [id, sink] : list) sink(line);
}

void Log::SetTime(double seconds) { frameTime.store(seconds, std::memory_order_relaxed); }
double Log::Time() { return frameTime.load(std::memory_order_relaxed); }

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

int AddLogSink(LogSink sink) {
  auto& s = GetSinks();
  std::lock_guard lock(s.mutex);
  int id = s.next++;
  s.list.emplace_back(id, std::move(sink));
  return id;
}

void RemoveLogSink(int id) {
  auto& s = GetSinks();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.list, [id](auto& p) { return p.first == id; });
}

LogCapture::LogCapture() {
  // The sink holds this object's address, so it must be removed before the object goes.
  id_ = AddLogSink([this](const LogLine& l) { lines_.push_back(l); });
}
LogCapture::~LogCapture() { RemoveLogSink(id_); }

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> out;
  for (auto& l : lines_) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(std::string_view text) const { return Count(text) > 0; }

int LogCapture::Count(std::string_view text) const {
  return static_cast<int>(
      std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.text == text; }));
}

}  // namespace bookar
