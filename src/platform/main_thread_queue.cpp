#include "platform/main_thread_queue.h"

#include <utility>

#include "platform/failure.h"

namespace bookar {

MainThreadQueue::MainThreadQueue(std::size_t batch) : batch_(batch == 0 ? 1 : batch) {}

MainThreadQueue::~MainThreadQueue() {
  Node* n = tail_;
  while (n) {
    Node* next = n->next.load(std::memory_order_acquire);
    if (n != &stub_) delete n;
    n = next;
  }
}

void MainThreadQueue::Post(Task task) {
  Node* n = new Node{std::move(task)};
  pending_.fetch_add(1, std::memory_order_relaxed);
  Node* before = head_.exchange(n, std::memory_order_acq_rel);
  // Until this store, the drain sees the list end at `before` and stops there.
  before->next.store(n, std::memory_order_release);
}

std::size_t MainThreadQueue::Pending() const { return pending_.load(std::memory_order_relaxed); }

std::size_t MainThreadQueue::Drain() {
  // The newest task posted before the drain: later ones wait for the next.
  Node* last = head_.load(std::memory_order_acquire);
  std::size_t ran = 0;
  while (tail_ != last && ran < batch_) {
    Node* next = tail_->next.load(std::memory_order_acquire);
    if (!next) break;  // its poster is between its two steps: next frame
    // The node taken becomes the new tail; the old one is linked from nowhere.
    if (tail_ != &stub_) delete tail_;
    tail_ = next;
    Task task = std::move(next->task);
    pending_.fetch_sub(1, std::memory_order_relaxed);
    ++ran;
    try {
      task();
    } catch (...) {
      ReportFailure(nullptr, "A completion on the main queue", CurrentExceptionText(), "the frame goes on");
    }
  }
  return ran;
}

}  // namespace bookar
