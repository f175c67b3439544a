#pragma once
// Work that finished off the main thread (database I/O, file requests,
// recognition) hands its completion back through this queue; the frame loop
// drains it once per frame, so system code never sees another thread.
//
// Posting never blocks and takes no lock (a push onto an atomic list), so a
// worker descheduled in the middle of a post can never hold up the frame.
// Each drain runs a bounded batch, oldest first; the rest wait for the next
// frame, in order, so a burst of completions is spread over frames instead
// of stalling one.
#include <atomic>
#include <cstddef>
#include <functional>

namespace bookar {

class MainThreadQueue {
 public:
  using Task = std::function<void()>;
  static constexpr std::size_t kDefaultBatch = 64;

  explicit MainThreadQueue(std::size_t batch = kDefaultBatch);
  // Tasks that never ran are destroyed unrun: whoever could hear them is
  // going too. Workers that post here must have stopped.
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Any thread.
  void Post(Task task);
  std::size_t Pending() const;  // posted and not yet run

  // Main thread: runs, in posting order, at most `batch` of the tasks posted
  // before the call and returns how many ran. Tasks posted while draining
  // wait for the next drain. A task that throws has been taken off the queue;
  // the rest stay for the next drain.
  std::size_t Drain();

 private:
  struct Node {
    Task task;
    Node* next = nullptr;
  };
  void TakePosted();

  const std::size_t batch_;
  std::atomic<Node*> posted_{nullptr};  // newest first
  std::atomic<std::size_t> pending_{0};
  // Main thread only: taken off `posted_`, oldest first, not yet run.
  Node* backlog_ = nullptr;
  Node* backlogTail_ = nullptr;
};

}  // namespace bookar
