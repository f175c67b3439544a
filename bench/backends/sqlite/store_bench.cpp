// Recording steps through the store: how many per second, and what the main
// thread pays per frame for it (its request calls plus the queue drain) while
// writes are in flight: the mean, the 99th percentile and the worst frame,
// split into requests and completions. A step is the two progress
// documents, set with merge. Pin it to two cores (taskset -c A,B), so the
// worker has a core of its own and the figures are the store's, not the
// scheduler's.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "backends/sqlite/sqlite_backend.h"

namespace bookar {
namespace {

using Clock = std::chrono::steady_clock;

struct Bench {
  std::filesystem::path dir;
  MainThreadQueue queue;
  std::optional<SqliteBackend> backend;
  Bench() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bookar-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    SqliteSettings s;
    s.options = {"bench-app", "bench-key", "bench"};
    s.dataDir = dir;
    backend.emplace(OpenSqliteBackend(s, queue));
  }
  ~Bench() {
    backend.reset();
    std::filesystem::remove_all(dir);
  }
};

std::string Experiments(int step) {
  return "{\"Experiments\":{\"A\":{\"TotalExperiments\":" + std::to_string(step % 101) +
         ",\"ExperimentViewedList\":[\"" + std::to_string(step) + "\"]}},\"TotalProgress\":5,\"CurrentTotalCount\":" +
         std::to_string(step) + "}";
}

// Args: steps kept in flight at most, pause between frames in µs (the rest
// of the frame, which the main thread spends elsewhere).
void BM_RecordSteps(benchmark::State& state) {
  const int window = int(state.range(0));
  const auto pause = std::chrono::microseconds(state.range(1));
  Bench b;
  DocumentStore& store = *b.backend->store;
  DocumentRef exp = store.Collection("AppExpProgress").Document();
  DocumentRef prog = store.Collection("AppProgress").Document();
  int posted = 0, acked = 0;
  std::vector<double> frames;  // main-thread seconds per frame
  frames.reserve(std::size_t(state.max_iterations));
  double postMax = 0, drainMax = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    auto t0 = Clock::now();
    while (posted < acked + window) {
      int step = ++posted;
      exp.SetMerge({{"ParentId", "parent"}, {"ChildId", "child"}, {"AppId", "book"}, {"Experiments", Experiments(step)}});
      prog.SetMerge({{"ParentId", "parent"}, {"ChildId", "child"}, {"book", step}},
                    [&acked](const TaskOutcome& r) {
                      if (r.IsSucceeded()) ++acked;
                    });
    }
    auto t1 = Clock::now();
    b.queue.Drain();
    auto t2 = Clock::now();
    double spent = std::chrono::duration<double>(t2 - t0).count();
    state.SetIterationTime(spent);
    frames.push_back(spent);
    postMax = std::max(postMax, std::chrono::duration<double>(t1 - t0).count());
    drainMax = std::max(drainMax, std::chrono::duration<double>(t2 - t1).count());
    if (pause.count()) std::this_thread::sleep_for(pause);  // the rest of the frame
  }
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double total = 0;
  for (double f : frames) total += f;
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  state.counters["steps_per_s"] = acked / wall;
  state.counters["main_us_per_frame"] = 1e6 * total / double(frames.size());
  // Frames without a request cost next to nothing, so the mean per frame
  // grows with the store's speed; the cost per step does not.
  state.counters["main_us_per_step"] = acked ? 1e6 * total / acked : 0;
  state.counters["main_us_p99"] = 1e6 * sorted[sorted.size() * 99 / 100];
  state.counters["main_us_max"] = 1e6 * sorted.back();
  state.counters["post_us_max"] = 1e6 * postMax;    // the frame's requests
  state.counters["drain_us_max"] = 1e6 * drainMax;  // the frame's completions
  state.counters["worst_frame_index"] =  // 0: the first frame, which warms the caches
      double(std::max_element(frames.begin(), frames.end()) - frames.begin());
  state.counters["frames_over_100us"] =
      double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 100e-6; }));
  b.backend->WaitForIdle();
}
// A fixed number of frames: the timed part (main-thread cost) is tiny, so a
// time target would run for minutes.
BENCHMARK(BM_RecordSteps)
    ->Args({1, 1000})
    ->Args({8, 1000})
    ->Args({32, 1000})
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bookar
