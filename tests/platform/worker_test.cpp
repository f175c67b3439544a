// The one worker type and the services on it that the platform owns (file
// requests). Waits are bounded condition waits, never sleeps; these tests
// also run under ThreadSanitizer.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/services/file_requests.h"
#include "platform/task_result.h"
#include "platform/worker.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;
using R = TaskResult<int>;

// Until `done` holds, bounded; the job is expected to end within moments.
template <typename F>
bool Within(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(Worker, RunsJobsInOrderOffTheMainThreadAndHandsResultsBackThroughTheQueue) {
  MainThreadQueue queue;
  Worker worker(Worker::StopRule::Drain, &queue);
  const auto main = std::this_thread::get_id();
  std::vector<int> ran, finished;  // `ran` is the worker's until it is idle
  bool workOnMain = false, finishOffMain = false;
  for (int i = 0; i < 20; ++i)
    worker.Run<R>(
        [&, i] {
          workOnMain |= std::this_thread::get_id() == main;
          ran.push_back(i);
          return R::Success(i * i);
        },
        [&, i](R r) {
          finishOffMain |= std::this_thread::get_id() != main;
          EXPECT_TRUE(r.IsSucceeded());
          EXPECT_EQ(r.Value(), i * i);
          finished.push_back(i);
        });
  ASSERT_TRUE(worker.WaitIdle(std::chrono::seconds(10)));
  EXPECT_TRUE(finished.empty()) << "results wait for the main thread's drain";
  EXPECT_EQ(queue.Drain(), 20u);
  std::vector<int> want;
  for (int i = 0; i < 20; ++i) want.push_back(i);
  EXPECT_EQ(ran, want);
  EXPECT_EQ(finished, want);
  EXPECT_FALSE(workOnMain);
  EXPECT_FALSE(finishOffMain);
}

// The first job holds the worker until the stop has begun, so the rest are
// still queued when the rule applies. Every request hears how it ended.
TEST(Worker, TheStopRuleDecidesWhatBecomesOfQueuedJobsAndEveryCallerHearsIt) {
  struct Case {
    Worker::StopRule rule;
    std::vector<TaskStatus> outcomes;
  };
  const Case cases[] = {
      {Worker::StopRule::Drain, {TaskStatus::Succeeded, TaskStatus::Succeeded, TaskStatus::Succeeded}},
      {Worker::StopRule::Discard, {TaskStatus::Succeeded, TaskStatus::Cancelled, TaskStatus::Cancelled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule == Worker::StopRule::Drain ? "drain" : "discard");
    MainThreadQueue queue;
    std::vector<TaskStatus> outcomes(3, TaskStatus::Failed);
    std::vector<bool> heard(3, false);
    auto finish = [&](int i) {
      return [&, i](R r) {
        heard[i] = true;
        outcomes[i] = r.Status();
      };
    };
    std::optional<Worker> worker;
    worker.emplace(c.rule, &queue);
    Worker* w = &*worker;
    std::atomic<bool> started{false};
    worker->Run<R>(
        [w, &started] {
          started = true;
          return Within([w] { return w->Stopping(); }) ? R::Success(0) : R::Failure("no stop");
        },
        finish(0));
    worker->Run<R>([] { return R::Success(1); }, finish(1));
    worker->Run<R>([] { return R::Success(2); }, finish(2));
    ASSERT_TRUE(Within([&] { return started.load(); }));
    worker.reset();  // stops by the rule, then the thread has ended
    queue.Drain();
    EXPECT_EQ(heard, std::vector<bool>(3, true));
    EXPECT_EQ(outcomes, c.outcomes);

    // A stopped worker takes no job: it is cancelled at once.
    Worker stopped(c.rule, &queue);
    stopped.Stop();
    std::optional<TaskStatus> late;
    stopped.Run<R>([] { return R::Success(3); }, [&](R r) { late = r.Status(); });
    queue.Drain();
    EXPECT_EQ(late, TaskStatus::Cancelled);
  }
}

TEST(Worker, DiscardingQueuedJobsCancelsThemAndKeepsTheWorker) {
  MainThreadQueue queue;
  Worker worker(Worker::StopRule::Drain, &queue);
  std::atomic<bool> started{false}, release{false};
  std::vector<TaskStatus> outcomes;
  auto finish = [&](R r) { outcomes.push_back(r.Status()); };
  worker.Run<R>(
      [&] {
        started = true;
        return Within([&] { return release.load(); }) ? R::Success(0) : R::Failure("held");
      },
      finish);
  worker.Run<R>([] { return R::Success(1); }, finish);
  worker.Run<R>([] { return R::Success(2); }, finish);
  ASSERT_TRUE(Within([&] { return started.load(); }));
  worker.DiscardQueued();
  worker.Run<R>([] { return R::Success(3); }, finish);
  release = true;
  ASSERT_TRUE(worker.WaitIdle(std::chrono::seconds(10)));
  queue.Drain();
  // The running job finished, the queued ones were cancelled, the later one ran.
  EXPECT_EQ(outcomes, (std::vector<TaskStatus>{TaskStatus::Succeeded, TaskStatus::Cancelled,
                                               TaskStatus::Cancelled, TaskStatus::Succeeded}));
}

// Each drain runs a bounded batch, oldest first; the rest wait for the next
// frame in order, and tasks posted by a task wait for the next drain.
TEST(MainThreadQueue, DrainsABoundedBatchInPostingOrder) {
  MainThreadQueue queue(4);
  std::vector<int> ran;
  for (int i = 0; i < 6; ++i) queue.Post([&, i] {
    ran.push_back(i);
    if (i == 1) queue.Post([&] { ran.push_back(100); });
  });
  EXPECT_EQ(queue.Pending(), 6u);
  EXPECT_EQ(queue.Drain(), 4u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(queue.Pending(), 3u);
  EXPECT_EQ(queue.Drain(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 100}));
  EXPECT_EQ(queue.Drain(), 0u);
}

// A completion that throws is reported as the failure policy says; the rest
// of the batch runs in the same drain.
TEST(MainThreadQueue, AThrowingTaskIsReportedAndTheBatchGoesOn) {
  MainThreadQueue queue;
  LogCapture log;
  std::vector<int> ran;
  queue.Post([&] { ran.push_back(0); });
  queue.Post([] { throw std::runtime_error("handler broke"); });
  queue.Post([&] { ran.push_back(2); });
  EXPECT_EQ(queue.Drain(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{0, 2}));
  EXPECT_TRUE(log.Contains("A completion on the main queue failed: handler broke; the frame goes on"));
  EXPECT_EQ(queue.Pending(), 0u);
}

// Several threads post while the main thread drains: nothing is lost, each
// thread's tasks run in the order it posted them, and no drain runs more than
// its batch. What is still queued at the end is destroyed unrun.
TEST(MainThreadQueue, PostsFromManyThreadsKeepTheirOrderAndNoneIsLost) {
  constexpr int kThreads = 4, kEach = 2000;
  auto queue = std::make_unique<MainThreadQueue>(64);
  std::vector<int> last(kThreads, -1);
  int ran = 0;
  bool inOrder = true;
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        queue->Post([&, t, i] {
          inOrder &= last[t] == i - 1;
          last[t] = i;
          ++ran;
        });
      ++done;
    });
  bool bounded = true;
  while (done.load() < kThreads || queue->Pending() > 0) bounded &= queue->Drain() <= 64;
  for (auto& p : posters) p.join();
  EXPECT_TRUE(bounded);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ran, kThreads * kEach);

  auto tracked = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) queue->Post([tracked] { ++*tracked; });
  queue.reset();
  EXPECT_EQ(*tracked, 0);
  EXPECT_EQ(tracked.use_count(), 1) << "queued tasks are destroyed with the queue";
}

// A worker that blocks as soon as it is idle is woken by each post, however
// the post falls against its going to sleep.
TEST(Worker, APostWakesAWorkerThatHasGoneToSleep) {
  MainThreadQueue queue;
  Worker worker(Worker::StopRule::Drain, &queue, std::chrono::milliseconds(0));
  int finished = 0;
  for (int i = 0; i < 50; ++i) {
    worker.Run<R>([i] { return R::Success(i); }, [&](R) { ++finished; });
    ASSERT_TRUE(worker.WaitIdle(std::chrono::seconds(10)));
    if (i % 10 == 0) std::this_thread::yield();
  }
  queue.Drain();
  EXPECT_EQ(finished, 50);
}

TEST(Worker, AThrowingJobFailsItsRequestAndTheWorkerGoesOn) {
  MainThreadQueue queue;
  LogCapture log;
  Worker worker(Worker::StopRule::Drain, &queue);
  std::optional<R> thrown, after;
  worker.Run<R>([]() -> R { throw std::runtime_error("disk on fire"); }, [&](R r) { thrown = r; });
  worker.Post([](bool cancelled) {
    if (!cancelled) throw std::runtime_error("no handler of its own");
  });
  worker.Run<R>([] { return R::Success(7); }, [&](R r) { after = r; });
  ASSERT_TRUE(worker.WaitIdle(std::chrono::seconds(10)));
  queue.Drain();
  ASSERT_TRUE(thrown && after);
  EXPECT_EQ(thrown->ErrorText(), "disk on fire");
  EXPECT_EQ(after->Value(), 7);
  EXPECT_TRUE(log.Contains("A background job failed: no handler of its own"));
}

// Lines written on a worker carry the time of the frame they were written
// in; the worker never reads the engine.
TEST(Worker, ALineWrittenOnAWorkerCarriesTheFrameTime) {
  Engine engine{std::make_unique<FixedStepClock>(0.25)};
  LogCapture log;
  engine.RunFrames(3);
  EXPECT_EQ(Log::Time(), engine.time().time);
  Worker worker(Worker::StopRule::Drain);
  worker.Post([](bool) { Log::Info("from the worker"); });
  worker.WaitIdle();
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].time, 0.75);
}

std::filesystem::path WorkerTempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("bookar_worker_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

using FileRequestsTest = EngineTest;

TEST_F(FileRequestsTest, CompleteOnTheMainThreadWithTheBytesOrAnError) {
  auto dir = WorkerTempDir("requests");
  { std::ofstream(dir / "Book1.dat", std::ios::binary) << "DATA"; }
  HeadlessFileRequests files(engine);
  auto ok = files.Get("file://" + (dir / "Book1.dat").string());
  auto missing = files.Get((dir / "Book1.xml").string());
  ASSERT_TRUE(files.WaitIdle());
  EXPECT_FALSE(ok->isDone);  // handed over in a frame, not on the worker
  engine.Step();
  ASSERT_TRUE(ok->isDone);
  EXPECT_EQ(std::string(ok->data.begin(), ok->data.end()), "DATA");
  EXPECT_TRUE(ok->error.empty());
  ASSERT_TRUE(missing->isDone);
  EXPECT_EQ(missing->error, "Cannot read \"" + (dir / "Book1.xml").string() + "\": No such file or directory");
  std::filesystem::remove_all(dir);
}

// Stopping the service drops what it has not started, but no request is
// left pending for ever: each one is read or reports that it was cancelled.
TEST_F(FileRequestsTest, RequestsStillQueuedWhenTheServiceStopsFinishAsCancelled) {
  auto dir = WorkerTempDir("stop");
  { std::ofstream(dir / "page.dat", std::ios::binary) << std::string(1 << 16, 'x'); }
  std::vector<std::shared_ptr<const FileRequest>> requests;
  {
    HeadlessFileRequests files(engine);
    for (int i = 0; i < 64; ++i) requests.push_back(files.Get((dir / "page.dat").string()));
  }
  engine.Step();
  for (auto& r : requests) {
    ASSERT_TRUE(r->isDone);
    if (r->cancelled)
      EXPECT_EQ(r->error, "Cannot read \"" + r->source + "\": the request was cancelled");
    else
      EXPECT_EQ(r->data.size(), 1u << 16);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bookar
