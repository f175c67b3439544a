#pragma once
// Work that finished off the main thread (database I/O, file requests,
// recognition) hands its completion back through this queue; the frame loop
// drains it once per frame, so system code never sees another thread.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace bookar {

class MainThreadQueue {
 public:
  using Task = std::function<void()>;

  // Any thread.
  void Post(Task task);
  std::size_t Pending() const;

  // Main thread: runs, in posting order, what was posted before the call.
  // Tasks posted while draining wait for the next drain.
  std::size_t Drain();

 private:
  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
};

}  // namespace bookar
