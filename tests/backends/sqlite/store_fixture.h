#pragma once
// A store in a temporary folder, and a way to run requests to their end
// without sleeping: wait until the worker is idle, then drain the queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "backends/sqlite/sqlite_backend.h"

namespace bookar::test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bookar-store-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Store calls run to their end on the deterministic loop, for a fixture
// whose Pump() lets its backend's worker and the main-thread queue run once.
template <typename Fixture>
class StoreCalls {
 protected:
  // Runs until `done` holds a value; bounded, never sleeps.
  template <typename T>
  void Settle(const std::optional<T>& done) {
    for (int i = 0; i < 100 && !done; ++i) Round();
    ASSERT_TRUE(done.has_value()) << "request did not complete";
  }
  template <typename R, typename Start>
  R Await(Start start) {
    std::optional<R> out;
    start([&](const R& r) { out = r; });
    Settle(out);
    return out ? *out : R::Failure("did not complete");
  }
  TaskOutcome Write(const DocumentRef& ref, DocMap fields) {
    return Await<TaskOutcome>([&](auto done) { ref.SetMerge(std::move(fields), done); });
  }
  TaskResult<DocumentSnapshot> Read(const DocumentRef& ref) {
    return Await<TaskResult<DocumentSnapshot>>([&](auto done) { ref.GetSnapshot(done); });
  }
  TaskResult<QuerySnapshot> Run(const Query& q) {
    return Await<TaskResult<QuerySnapshot>>([&](auto done) { q.GetSnapshot(done); });
  }

 private:
  void Round() { static_cast<Fixture*>(this)->Pump(); }
};

inline SqliteSettings TestSettings(const std::filesystem::path& dataDir) {
  SqliteSettings s;
  s.options = {"bookar-test-app", "test-api-key", "test-project"};
  s.dataDir = dataDir;
  s.passwordOpsLimit = 1;     // libsodium's minimum: fast under the sanitizers
  s.passwordMemLimit = 8192;
  return s;
}

class StoreTest : public ::testing::Test, public StoreCalls<StoreTest> {
 protected:
  friend class StoreCalls<StoreTest>;
  using StoreCalls<StoreTest>::Run;  // not the test's own Run
  void Pump() {
    backend->WaitForIdle();
    queue.Drain();
  }
  void SetUp() override { Open(); }

  void Open() { backend.emplace(OpenSqliteBackend(settings, queue)); }
  void Close() {
    backend.reset();
    queue.Drain();
  }
  DocumentStore& Store() { return *backend->store; }

  TempDir dir;
  SqliteSettings settings = TestSettings(dir.path);
  MainThreadQueue queue;
  std::optional<SqliteBackend> backend;
};

}  // namespace bookar::test
