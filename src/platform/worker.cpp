#include "platform/worker.h"

#include <cassert>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "platform/log.h"

namespace bookar {

Worker::Worker(StopRule rule, MainThreadQueue* completions, std::chrono::milliseconds stayAwake)
    : rule_(rule), completions_(completions), stayAwake_(stayAwake), thread_([this] { Loop(); }) {}

Worker::~Worker() { Stop(); }

void Worker::Post(Job job) {
  if (stopped_.load(std::memory_order_acquire)) {
    job(true);
    return;
  }
  Node* n = new Node{std::move(job), discards_.load(std::memory_order_relaxed), nullptr};
  pending_.fetch_add(1, std::memory_order_relaxed);
  n->next = posted_.load(std::memory_order_relaxed);
  while (!posted_.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {
  }
  signal_.fetch_add(1, std::memory_order_seq_cst);
  // Only the first post that finds the thread asleep wakes it: one system
  // call per wake, however many jobs a frame posts.
  if (sleeping_.exchange(false, std::memory_order_seq_cst)) signal_.notify_one();
}

Worker::Node* Worker::TakePosted() {
  Node* newest = posted_.exchange(nullptr, std::memory_order_acquire);
  Node* oldest = nullptr;
  while (newest) {
    Node* next = newest->next;
    newest->next = oldest;
    oldest = newest;
    newest = next;
  }
  return oldest;
}

void Worker::Cancel(Node* list) {
  std::size_t n = 0;
  while (list) {
    Node* next = list->next;
    list->job(true);
    delete list;
    list = next;
    ++n;
  }
  Finished(n);
}

void Worker::Finished(std::size_t jobs) {
  if (jobs == 0) return;
  if (pending_.fetch_sub(jobs, std::memory_order_acq_rel) == jobs) {
    std::lock_guard lock(idleMutex_);
    idle_.notify_all();
  }
}

void Worker::DiscardQueued() { discards_.fetch_add(1, std::memory_order_relaxed); }

void Worker::Stop() {
  if (stopping_.exchange(true)) return;
  signal_.fetch_add(1, std::memory_order_seq_cst);
  signal_.notify_all();
  assert(thread_.get_id() != std::this_thread::get_id() && "a job cannot stop its own worker");
  if (thread_.joinable()) thread_.join();
  stopped_.store(true, std::memory_order_release);
  Cancel(TakePosted());  // posted by the last jobs as the thread ended
  std::lock_guard lock(idleMutex_);
  idle_.notify_all();
}

void Worker::Loop() {
#if defined(__linux__)
  // Background work: waking the worker must not preempt the main thread in
  // the middle of its frame (it still gets its fair share of the CPU).
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
  Node* batch = nullptr;  // oldest first; this thread's own
  auto lastJob = std::chrono::steady_clock::now();
  for (;;) {
    if (!batch) {
      std::uint32_t seen = signal_.load(std::memory_order_seq_cst);
      batch = TakePosted();
      if (!batch) {
        if (stopping_.load()) return;
        // Waking a blocked thread is a system call, and its cost on the
        // posting thread has no bound (it is the frame's worst case). So for
        // a while after its last job the worker looks for work itself, and a
        // post costs the main thread no call into the kernel.
        if (std::chrono::steady_clock::now() - lastJob < stayAwake_) {
          std::this_thread::sleep_for(kLookAgainAfter);
          continue;
        }
        // A post after `seen` changes the signal, so the wait returns at once;
        // one that comes while the thread is blocked finds it marked asleep.
        sleeping_.store(true, std::memory_order_seq_cst);
        signal_.wait(seen, std::memory_order_seq_cst);
        sleeping_.store(false, std::memory_order_relaxed);
        lastJob = std::chrono::steady_clock::now();
        continue;
      }
    }
    if (stopping_.load() && rule_ == StopRule::Discard) {
      Cancel(batch);
      Cancel(TakePosted());
      return;
    }
    Node* n = batch;
    batch = n->next;
    bool discarded = n->epoch < discards_.load(std::memory_order_relaxed);
    // A job handles its own failures; one that still throws must not end the
    // thread (and the program with it).
    try {
      n->job(discarded);
    } catch (const std::exception& e) {
      Log::Error(std::string("A background job failed: ") + e.what());
    } catch (...) {
      Log::Error("A background job failed");
    }
    delete n;  // its captures go before the worker counts as idle
    Finished(1);
    if (!batch) lastJob = std::chrono::steady_clock::now();
  }
}

bool Worker::Stopping() const { return stopping_.load(); }

bool Worker::Idle() const { return pending_.load(std::memory_order_acquire) == 0; }

void Worker::WaitIdle() {
  std::unique_lock lock(idleMutex_);
  idle_.wait(lock, [this] { return Idle() || stopped_.load(); });
}

bool Worker::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(idleMutex_);
  return idle_.wait_for(lock, timeout, [this] { return Idle() || stopped_.load(); });
}

}  // namespace bookar
