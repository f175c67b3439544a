#include "platform/main_thread_queue.h"

#include <memory>
#include <utility>

namespace bookar {

MainThreadQueue::MainThreadQueue(std::size_t batch) : batch_(batch == 0 ? 1 : batch) {}

MainThreadQueue::~MainThreadQueue() {
  TakePosted();
  while (Node* n = backlog_) {
    backlog_ = n->next;
    delete n;
  }
}

void MainThreadQueue::Post(Task task) {
  Node* n = new Node{std::move(task), nullptr};
  pending_.fetch_add(1, std::memory_order_relaxed);
  n->next = posted_.load(std::memory_order_relaxed);
  while (!posted_.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

std::size_t MainThreadQueue::Pending() const { return pending_.load(std::memory_order_relaxed); }

// Moves what was posted, newest first, to the end of the backlog, oldest first.
void MainThreadQueue::TakePosted() {
  Node* newest = posted_.exchange(nullptr, std::memory_order_acquire);
  if (!newest) return;
  Node* oldest = nullptr;
  Node* last = newest;  // ends up as the tail
  while (newest) {
    Node* next = newest->next;
    newest->next = oldest;
    oldest = newest;
    newest = next;
  }
  if (backlogTail_) backlogTail_->next = oldest;
  else backlog_ = oldest;
  backlogTail_ = last;
}

std::size_t MainThreadQueue::Drain() {
  TakePosted();
  std::size_t ran = 0;
  while (backlog_ && ran < batch_) {
    std::unique_ptr<Node> n(backlog_);
    backlog_ = n->next;
    if (!backlog_) backlogTail_ = nullptr;
    pending_.fetch_sub(1, std::memory_order_relaxed);
    ++ran;
    n->task();
  }
  return ran;
}

}  // namespace bookar
