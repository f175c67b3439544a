#pragma once
// One background thread that runs jobs one at a time, in posting order. Every
// thread that leaves the main one is a Worker: the store's connection, file
// requests, page detection, the camera grabber (docs/services.md).
//
// Its stop rule says what becomes of the jobs still queued when it stops:
//   Drain    they run (the store: nothing that was asked for is dropped);
//   Discard  they do not run; each is told it was cancelled (file requests,
//            detection: nobody wants the answer any more).
// The job running at the stop always finishes: a thread is never cut off
// in the middle. A job posted once the worker has stopped is discarded at
// once, whatever the rule.
//
// A post takes no lock, and while the worker is busy or has been busy in the
// last second (kStayAwake) it makes no system call either.
//
// Results reach the main thread through a MainThreadQueue (Run): a discarded
// job's completion is posted there too, as a cancellation, so every caller
// hears how its request ended.
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/main_thread_queue.h"

namespace bookar {

class Worker {
 public:
  enum class StopRule { Drain, Discard };
  // Called once: with false on the worker thread to do the work, or with
  // true when the job is discarded (on the worker, or on the thread that
  // posts to or stops a worker that has ended).
  using Job = std::function<void(bool cancelled)>;

  // After its last job the worker looks for new ones every kLookAgainAfter
  // for `stayAwake`, then blocks until a post wakes it. Only that wake costs
  // the poster a system call: a steady flow of requests (one or more a frame)
  // costs the main thread none.
  static constexpr std::chrono::milliseconds kLookAgainAfter{1};
  static constexpr std::chrono::milliseconds kStayAwake{1000};

  // `completions` receives Run's results; it must outlive the worker.
  explicit Worker(StopRule rule, MainThreadQueue* completions = nullptr,
                  std::chrono::milliseconds stayAwake = kStayAwake);
  ~Worker();  // Stop()
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Any thread, jobs included.
  void Post(Job job);

  // Any thread. `work` runs on the worker; `finish` gets its result in the
  // main-queue phase of a later frame. R is a TaskResult or TaskOutcome: a
  // throw from `work` becomes R::Failure, a discarded job R::Cancellation().
  // `finish` moves into the posted task, so it is destroyed on the main
  // thread, never on the worker.
  template <typename R, typename Work, typename Finish>
  void Run(Work work, Finish finish);

  // Applies the Discard rule to what is queued now, without stopping: those
  // jobs are cancelled (on the worker, in their turn); the running job, if
  // any, finishes; jobs posted later run.
  void DiscardQueued();

  // Stops by the rule and joins the thread. Never from a job.
  void Stop();

  // True once Stop() has begun: a long job may end early.
  bool Stopping() const;
  bool Idle() const;  // nothing queued, nothing running
  // Blocks until idle; false if that takes longer than `timeout`. For tools
  // and tests: the frame loop never waits.
  void WaitIdle();
  bool WaitIdle(std::chrono::milliseconds timeout);

  StopRule rule() const { return rule_; }

 private:
  struct Node {
    Job job;
    std::uint64_t epoch;  // DiscardQueued calls before the post
    Node* next = nullptr;
  };
  void Loop();
  Node* TakePosted();  // oldest first
  void Cancel(Node* list);
  void Finished(std::size_t jobs);

  const StopRule rule_;
  MainThreadQueue* completions_;
  const std::chrono::milliseconds stayAwake_;
  // Posting takes no lock and wakes the thread only when it sleeps, so the
  // main thread never waits for a worker that the scheduler has put aside.
  std::atomic<Node*> posted_{nullptr};  // newest first
  std::atomic<std::uint32_t> signal_{0};  // bumped by every post and the stop; the thread sleeps on it
  std::atomic<bool> sleeping_{false};     // the thread is (about to be) blocked on `signal_`
  std::atomic<std::size_t> pending_{0};   // posted, not yet run or cancelled
  std::atomic<std::uint64_t> discards_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};  // the thread has ended
  std::mutex idleMutex_;  // for the waits of tools and tests only
  std::condition_variable idle_;
  std::thread thread_;  // last: starts once the rest is built
};

template <typename R, typename Work, typename Finish>
void Worker::Run(Work work, Finish finish) {
  MainThreadQueue* q = completions_;
  assert(q && "Run needs a worker made with a completion queue");
  Post([q, work = std::move(work), finish = std::move(finish)](bool cancelled) mutable {
    std::optional<R> result;
    if (cancelled) {
      result.emplace(R::Cancellation());
    } else {
      try {
        result.emplace(work());
      } catch (const std::exception& e) {
        result.emplace(R::Failure(e.what()));
      } catch (...) {
        result.emplace(R::Failure("unknown failure"));
      }
    }
    q->Post([finish = std::move(finish), r = std::move(*result)]() mutable { finish(std::move(r)); });
  });
}

}  // namespace bookar
