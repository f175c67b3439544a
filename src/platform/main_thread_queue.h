#pragma once
// Work that finished off the main thread (database I/O, file requests,
// recognition) hands its completion back through this queue; the frame loop
// drains it once per frame, so system code never sees another thread.
//
// Posting never blocks and takes no lock (one atomic exchange onto a linked
// list kept in posting order), so a worker descheduled in the middle of a
// post can never hold up the frame: the drain stops short of a post that is
// not finished, and that task runs in the next frame. Each drain runs a
// bounded batch, oldest first, and its cost grows with the batch, never with
// what is queued behind it; the rest wait for the next frame, in order, so a
// burst of completions is spread over frames instead of stalling one.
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
  // wait for the next drain. A task that throws is reported (the failure
  // policy of docs/frame-loop.md) and the drain goes on with the next one.
  std::size_t Drain();

 private:
  struct Node {
    Task task;
    std::atomic<Node*> next{nullptr};
  };

  const std::size_t batch_;
  // Oldest to newest: `tail_` is the last node taken (or the stub), whose
  // task has run; the ones after it wait. Posters swap themselves in as
  // `head_` and then link the node before them to themselves.
  Node stub_;
  std::atomic<Node*> head_{&stub_};  // the newest; any thread
  Node* tail_ = &stub_;              // main thread only
  std::atomic<std::size_t> pending_{0};
};

}  // namespace bookar
