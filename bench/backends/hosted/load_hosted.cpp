// Many devices recording steps at once, against the hosted service on
// loopback and against the embedded store:
//
//   load_hosted [--devices N] [--seconds S] [--kill-at S]
//
// Hosted: a throwaway cluster (scripts/pg-test-cluster), the service in a
// child process (the same code as `bookar serve`), N device threads, each
// with its own connection, each recording one new step per request with a
// request id and retrying it until it is acknowledged. At --kill-at the
// service is killed with SIGKILL and started again. Afterwards every
// acknowledged step must be stored, each once. Embedded: the same N devices,
// each with one write in flight, on one SQLite store. Prints steps per second
// and the p50/p99 latency of acknowledged steps for both.
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/account_rules/account_rules.h"
#include "backends/sqlite/sqlite_backend.h"
#include "platform/doc_value.h"
#include "server/serve_command.h"

namespace {
using namespace bookar;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// One binary plays both sides of the run: main hands a --serve call straight to the service code,
// and otherwise runs Embedded and then Hosted, which forks this same executable to get its service
// process. Both runs build their documents with Steps and collect latencies in a Figures, so the
// two printed lines are made alike. Hosted signs the parents in first, starts the device threads,
// kills and restarts the service under them, joins them, and only then reads the documents back to
// check them. The exit code is nonzero when either run reports a failure.
int gDevices = 200;
double gSeconds = 30, gKillAt = 15;
const int kDevicesPerParent = 10;

struct Figures {
  std::size_t steps = 0;
  double seconds = 0;
  std::vector<double> latencyMs;
  void Print(const char* name) {
    std::sort(latencyMs.begin(), latencyMs.end());
    // Nearest lower sample, without interpolation: with 200 latencies p99 is index int(0.99 * 199)
    // = 197. An empty list gives 0 rather than an index wrapped round from 0 - 1.
    auto pct = [&](double p) { return latencyMs.empty() ? 0.0 : latencyMs[std::size_t(p * (latencyMs.size() - 1))]; };
    std::printf("%-9s %8zu steps in %5.1f s: %8.0f steps/s, latency p50 %7.2f ms, p99 %7.2f ms, max %8.1f ms\n", name,
                steps, seconds, steps / seconds, pct(0.5), pct(0.99), latencyMs.empty() ? 0.0 : latencyMs.back());
  }
};

// The Experiments field travels as a string of JSON, not as a nested map, so the check in Hosted
// has to parse it a second time after decoding the document.
std::string Steps(const std::vector<std::string>& steps) {
  json e = {{"Experiments", {{"Load", {{"TotalExperiments", 0}, {"ExperimentViewedList", steps}}}}},
            {"TotalProgress", 0}, {"CurrentTotalCount", 0}};
  return e.dump();
}
json Tagged(const DocMap& m) { return json::parse(EncodeTaggedJson(DocValue(m))); }

// Returns the child's pid, which the caller must signal and reap with waitpid. Hosted calls it
// twice with the same port, as the device threads keep that address across the restart.
pid_t StartService(const std::string& self, const std::string& pg, int port) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string db = "host=" + pg + " dbname=bookar user=bookar_service";
    std::string owner = "host=" + pg + " dbname=bookar user=bookar_owner";
    std::string listen = "127.0.0.1:" + std::to_string(port);
    execl(self.c_str(), self.c_str(), "--serve", "--db", db.c_str(), "--migrate-db", owner.c_str(), "--listen",
          listen.c_str(), "--pool", "16", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child without running the exit handlers and
    // stdio flushes it copied from the parent.
    _exit(127);
  }
  return pid;
}

// A loopback port nobody listens on now (the socket is closed again).
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the kernel choose a free one at bind, and getsockname then reads back
  // which it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Any HTTP answer counts as up, whatever its status; just a failed connection or exchange is tried
// again. The pauses alone add up to 200 * 25 ms = 5 s before it gives up.
bool WaitUp(int port) {
  for (int i = 0; i < 200; ++i) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 100000);
    if (auto r = c.Get("/v1/session")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

int Hosted(const std::string& self) {
  std::string pg = "/tmp/bookar-pg-load-" + std::to_string(getpid());
  std::string cluster = std::string(BOOKAR_SOURCE_DIR) + "/scripts/pg-test-cluster";
  // Commits synced as the embedded store syncs them, so the figures compare.
  if (std::system(("BOOKAR_PG_DURABLE=1 " + cluster + " start " + pg).c_str()) != 0) return 1;
  int port = FreePort();
  pid_t server = StartService(self, pg, port);
  int status = 1;
  if (!WaitUp(port)) {
    std::cerr << "load_hosted: the service did not start\n";
  } else {
    // Parents and their signed-in tokens; each device is one child.
    int parents = (gDevices + kDevicesPerParent - 1) / kDevicesPerParent;
    // The count is rounded up so that the last devices have a parent too: 25 devices give (25 + 9)
    // / 10 = 3. The vectors get their full size here, as each setup thread then writes its own
    // slot without a lock.
    std::vector<std::string> tokens(parents), ids(parents);
    std::vector<std::thread> setup;
    std::mutex setupMutex;
    for (int p = 0; p < parents; ++p)
      setup.emplace_back([&, p] {
        httplib::Client c("127.0.0.1", port);
        json cred = {{"email", "load" + std::to_string(p) + "@example.com"}, {"password", "load test password"}};
        c.set_read_timeout(60, 0);
        auto made = c.Post("/v1/accounts", cred.dump(), "application/json");
        if (!made || (made->status != 200 && made->status != 409)) {
          std::lock_guard lock(setupMutex);
          std::cerr << "load_hosted: no account: " << (made ? made->body : httplib::to_string(made.error())) << "\n";
        }
        auto r = c.Post("/v1/sessions", cred.dump(), "application/json");
        json j = r ? json::parse(r->body, nullptr, false) : json();
        if (!r || r->status != 200 || !j.is_object()) {
          std::lock_guard lock(setupMutex);
          std::cerr << "load_hosted: sign-in failed: " << (r ? r->body : httplib::to_string(r.error())) << "\n";
          return;
        }
        tokens[p] = j["token"];
        ids[p] = j["userId"];
      });
    for (auto& t : setup) t.join();
    // An empty token marks a sign-in that failed. This return passes by the clean-up at the end,
    // so it stops the service and the cluster itself.
    for (const auto& t : tokens)
      if (t.empty()) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        std::system((cluster + " stop " + pg).c_str());
        return 1;
      }

    std::atomic<bool> stop{false};
    std::mutex m;
    Figures f;
    // Each device appends to its own list, and the outer vector never grows, so no lock is needed;
    // the lists are read after the threads are joined.
    std::vector<std::vector<std::string>> acked(gDevices);
    std::atomic<long> retries{0};
    auto start = Clock::now();
    std::vector<std::thread> devices;
    for (int d = 0; d < gDevices; ++d)
      devices.emplace_back([&, d] {
        int p = d / kDevicesPerParent;
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_connection_timeout(2, 0);
        c.set_read_timeout(5, 0);
        httplib::Headers h = {{"Authorization", "Bearer " + tokens[p]}};
        std::vector<double> lat;
        std::string doc = "device-" + std::to_string(d);
        // stop is looked at between steps only: a step once begun is sent until it is
        // acknowledged, so at the end no device leaves a write of unknown outcome behind.
        for (int k = 0; !stop; ++k) {
          std::string step = "step-" + std::to_string(k);
          // For device 7's fourth step the request id is device-7/step-3. The document carries
          // just this one step, so the check further down relies on the service adding it to the
          // stored list.
          json body = {{"collection", "AppExpProgress"}, {"id", doc}, {"requestId", doc + "/" + step},
                       {"fields", Tagged({{"ParentId", ids[p]}, {"ChildId", doc}, {"AppId", "load"},
                                          {"Experiments", Steps({step})}})}};
          std::string text = body.dump();
          // Taken once, before the first attempt, so a step caught by the kill has the whole
          // outage in its latency.
          auto t0 = Clock::now();
          // Sent again until acknowledged, always with the same request id.
          while (true) {
            auto r = c.Post("/v1/documents/write", h, text, "application/json");
            if (r && r->status == 200) break;
            ++retries;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          acked[d].push_back(step);
        }
        std::lock_guard lock(m);
        f.latencyMs.insert(f.latencyMs.end(), lat.begin(), lat.end());
      });
    std::this_thread::sleep_for(std::chrono::duration<double>(gKillAt));
    kill(server, SIGKILL);
    // The old process must be gone before the new one starts, as both listen on the same port.
    waitpid(server, nullptr, 0);
    std::printf("service killed with SIGKILL at %.1f s and started again\n",
                std::chrono::duration<double>(Clock::now() - start).count());
    server = StartService(self, pg, port);
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gSeconds)));
    stop = true;
    for (auto& t : devices) t.join();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& a : acked) f.steps += a.size();
    f.Print("hosted");
    std::printf("          %ld attempts sent again (network failures while the service was down)\n", retries.load());

    // Every acknowledged step is there, once.
    std::size_t lost = 0, duplicated = 0;
    httplib::Client c("127.0.0.1", port);
    for (int d = 0; d < gDevices; ++d) {
      httplib::Headers h = {{"Authorization", "Bearer " + tokens[d / kDevicesPerParent]}};
      json req = {{"collection", "AppExpProgress"}, {"id", "device-" + std::to_string(d)}};
      auto r = c.Post("/v1/documents/get", h, req.dump(), "application/json");
      DocValue v;
      std::string e;
      DecodeTaggedJson(json::parse(r->body)["fields"].dump(), v, e);
      json exp = json::parse(*v.Map()->at("Experiments").String());
      std::vector<std::string> stored = exp["Experiments"]["Load"]["ExperimentViewedList"];
      // A stored list of step-0, step-1, step-1 gives 3 - 2 = 1 duplicate. A step counts as lost
      // when it was acknowledged but is not in the set.
      std::set<std::string> unique(stored.begin(), stored.end());
      duplicated += stored.size() - unique.size();
      for (const auto& s : acked[d]) lost += unique.count(s) ? 0 : 1;
    }
    std::printf("          acknowledged steps lost: %zu, stored twice: %zu\n", lost, duplicated);
    status = lost == 0 && duplicated == 0 ? 0 : 1;
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::system((cluster + " stop " + pg).c_str());
  return status;
}

// The same devices on the embedded store: one write in flight each, the
// completions drained by this (the main) thread.
int Embedded() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "bookar-load-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  int status = 0;
  {
    // The inner scope closes the backend and its queue before remove_all deletes the files under
    // them.
    SqliteSettings s;
    s.options = {"load", "load-key", "load"};
    s.dataDir = dir;
    MainThreadQueue queue(1 << 20);
    SqliteBackend b = OpenSqliteBackend(s, queue);
    Figures f;
    std::vector<int> next(gDevices, 0);
    std::vector<Clock::time_point> sent(gDevices);
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gSeconds));
    // A std::function because its completion calls send again for the same device; that chain
    // keeps one write in flight per device until end has passed.
    std::function<void(int)> send = [&](int d) {
      std::string doc = "device-" + std::to_string(d);
      std::string step = "step-" + std::to_string(next[d]);
      sent[d] = Clock::now();
      b.store->Collection("AppExpProgress").Document(doc).SetMerge(
          {{"ChildId", doc}, {"Experiments", Steps({step})}}, [&, d](const TaskOutcome& o) {
            if (!o.IsSucceeded()) status = 1;
            f.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent[d]).count());
            ++f.steps;
            ++next[d];
            if (Clock::now() < end) send(d);
          });
    };
    for (int d = 0; d < gDevices; ++d) send(d);
    while (true) {
      b.WaitForIdle();
      // Drain comes first, since a completion it runs may send another write. The loop ends when a
      // pass ran nothing, nothing is queued and the time is up.
      if (queue.Drain() == 0 && queue.Pending() == 0 && Clock::now() >= end) break;
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.Print("embedded");
  }
  fs::remove_all(dir);
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--serve")
    return bookar::server::RunServeCommand({args.begin() + 1, args.end()}, "");
  // Options are read in pairs; a name that is not known is skipped with its value, and a last
  // argument without a value is ignored.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--devices") gDevices = std::stoi(args[i + 1]);
    else if (args[i] == "--seconds") gSeconds = std::stod(args[i + 1]);
    else if (args[i] == "--kill-at") gKillAt = std::stod(args[i + 1]);
  }
  // A write to a connection of the killed service would otherwise raise SIGPIPE and end the whole
  // process.
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("%d devices, %.0f s each run, on this machine (%u hardware threads)\n", gDevices, gSeconds,
              std::thread::hardware_concurrency());
  int e = Embedded();
  int h = Hosted(std::filesystem::read_symlink("/proc/self/exe").string());
  return e || h;
}
