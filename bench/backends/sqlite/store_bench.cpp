// Recording steps through the store: how many per second, and what the main
// thread pays per frame for it (its request calls plus the queue drain) while
// writes are in flight: the mean, the 99th percentile and the worst frame.
// A step is the two progress documents, set with merge; a frame makes the
// requests that keep the given number of steps in flight.
//
// The machine may be shared, so a slow frame is not always our own cost. Each
// frame is also timed on the thread's CPU clock and its context switches are
// counted: a frame that was put off the CPU (preempted: an involuntary
// switch; blocked, on a lock for instance: a voluntary one) shows a wall time
// well above its CPU time. `cpu_us_max` is the worst frame the main thread
// itself spent working; `blocked_frames` counts frames in which it waited on
// something, which the store must never make it do; `faulted_frames` those
// in which it touched memory new to the process. BM_Noise runs the same
// frame pattern on a fixed amount of work with no store at all: what the
// machine alone does to a frame of that length.
//
// Run several times (--benchmark_repetitions=5); the "max" rows give the worst
// over the runs. Pin it to two cores (taskset -c A,B), so the worker has a
// core of its own.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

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

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Switches {
  long voluntary = 0, involuntary = 0, pageFaults = 0;
  static Switches Now() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw, u.ru_minflt + u.ru_majflt};
  }
};

// One frame's main-thread section, measured four ways.
struct Frame {
  double wall = 0, cpu = 0;
  bool preempted = false, blocked = false, faulted = false;
};

// Times `section` as one frame. The probes (two system calls each side) lie
// outside the wall time.
template <typename F>
Frame TimeFrame(F&& section) {
  Switches s0 = Switches::Now();
  double c0 = ThreadCpuSeconds();
  auto t0 = Clock::now();
  section();
  auto t1 = Clock::now();
  double c1 = ThreadCpuSeconds();
  Switches s1 = Switches::Now();
  return {std::chrono::duration<double>(t1 - t0).count(), c1 - c0, s1.involuntary > s0.involuntary,
          s1.voluntary > s0.voluntary, s1.pageFaults > s0.pageFaults};
}

void Report(benchmark::State& state, const std::vector<Frame>& frames) {
  std::vector<double> wall, cpu;
  wall.reserve(frames.size());
  cpu.reserve(frames.size());
  double total = 0;
  int over = 0, overCpu = 0, preempted = 0, blocked = 0, faulted = 0;
  for (const Frame& f : frames) {
    wall.push_back(f.wall);
    cpu.push_back(f.cpu);
    total += f.wall;
    over += f.wall > 100e-6;
    overCpu += f.cpu > 100e-6;
    preempted += f.preempted;
    blocked += f.blocked;
    faulted += f.faulted;
  }
  const Frame& worst = *std::max_element(frames.begin(), frames.end(),
                                         [](const Frame& a, const Frame& b) { return a.wall < b.wall; });
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  auto p99 = [](const std::vector<double>& v) { return v[v.size() * 99 / 100]; };
  state.counters["us_mean"] = 1e6 * total / double(frames.size());
  state.counters["us_p99"] = 1e6 * p99(wall);
  state.counters["us_max"] = 1e6 * wall.back();
  state.counters["worst_cpu_us"] = 1e6 * worst.cpu;  // the slowest frame's own work
  state.counters["cpu_us_p99"] = 1e6 * p99(cpu);
  state.counters["cpu_us_max"] = 1e6 * cpu.back();
  state.counters["frames_over_100us"] = over;         // by the wall clock
  state.counters["cpu_frames_over_100us"] = overCpu;  // by the thread's own work
  state.counters["preempted_frames"] = preempted;
  state.counters["blocked_frames"] = blocked;
  state.counters["faulted_frames"] = faulted;  // touched memory new to the process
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
  b.backend->WaitForIdle();  // the file is open: frames time requests, not the open
  int posted = 0, acked = 0;
  std::vector<Frame> frames;
  frames.reserve(std::size_t(state.max_iterations));
  // The documents are made before the timed part: that is the caller's
  // work, whatever it stores them in.
  std::vector<std::pair<DocMap, DocMap>> steps;
  steps.reserve(std::size_t(window));
  auto section = [&] {
    for (auto& [e, p] : steps) {
      exp.SetMerge(std::move(e));
      prog.SetMerge(std::move(p), [&acked](const TaskOutcome& r) {
        if (r.IsSucceeded()) ++acked;
      });
    }
    b.queue.Drain();
  };
  auto start = Clock::now();
  for (auto _ : state) {
    steps.clear();
    while (posted < acked + window) {
      int step = ++posted;
      steps.emplace_back(
          DocMap{{"ParentId", "parent"}, {"ChildId", "child"}, {"AppId", "book"}, {"Experiments", Experiments(step)}},
          DocMap{{"ParentId", "parent"}, {"ChildId", "child"}, {"book", step}});
    }
    Frame f = TimeFrame(section);
    state.SetIterationTime(f.wall);
    frames.push_back(f);
    if (pause.count()) std::this_thread::sleep_for(pause);  // the rest of the frame
  }
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  Report(state, frames);
  state.counters["steps_per_s"] = acked / wall;
  // Frames without a request cost next to nothing, so the mean per frame
  // grows with the store's speed; the cost per step does not.
  double total = 0;
  for (const Frame& f : frames) total += f.wall;
  state.counters["us_per_step"] = acked ? 1e6 * total / acked : 0;
  b.backend->WaitForIdle();
}

// The same frames with a fixed amount of work and no store (arg: µs of work,
// pause between frames in µs).
void BM_Noise(benchmark::State& state) {
  const double work = 1e-6 * double(state.range(0));
  const auto pause = std::chrono::microseconds(state.range(1));
  std::vector<Frame> frames;
  frames.reserve(std::size_t(state.max_iterations));
  for (auto _ : state) {
    Frame f = TimeFrame([&] {
      double c0 = ThreadCpuSeconds();
      while (ThreadCpuSeconds() - c0 < work) {
      }
    });
    state.SetIterationTime(f.wall);
    frames.push_back(f);
    if (pause.count()) std::this_thread::sleep_for(pause);
  }
  Report(state, frames);
}

double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// A fixed number of frames: the timed part (main-thread cost) is tiny, so a
// time target would run for minutes.
BENCHMARK(BM_RecordSteps)
    ->Args({1, 1000})
    ->Args({8, 1000})
    ->Args({32, 1000})
    ->Iterations(3000)
    ->UseManualTime()
    ->ComputeStatistics("max", Max)
    ->ComputeStatistics("min", Min)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Noise)
    ->Args({20, 1000})
    ->Iterations(3000)
    ->UseManualTime()
    ->ComputeStatistics("max", Max)
    ->ComputeStatistics("min", Min)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bookar
