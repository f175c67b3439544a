// A child process records steps with several writes in flight and is killed
// with SIGKILL right after a success completion. Reopened, the store must
// hold every acknowledged step, in order, and open cleanly (its integrity
// check runs at open).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

// What recording a step writes: the child's two progress documents, whole,
// with merge, as the progress code does.
std::string ExperimentsText(int steps) {
  nlohmann::json viewed = nlohmann::json::array();
  for (int i = 1; i <= steps; ++i) viewed.push_back(std::to_string(i));
  nlohmann::json j;
  j["Experiments"]["A"] = {{"TotalExperiments", steps}, {"ExperimentViewedList", viewed}};
  j["TotalProgress"] = steps;
  j["CurrentTotalCount"] = steps;
  return j.dump();
}

void RecordStep(DocumentStore& store, int step, WriteHandler done) {
  store.Collection("AppExpProgress").Document("exp").SetMerge(
      {{"ParentId", "parent"}, {"ChildId", "child"}, {"AppId", "book"}, {"Experiments", ExperimentsText(step)}});
  store.Collection("AppProgress").Document("prog").SetMerge(
      {{"ParentId", "parent"}, {"ChildId", "child"}, {"book", step}}, std::move(done));
}

// The child: a frame loop that keeps up to four steps in flight and drains
// the queue once per frame. Never returns.
[[noreturn]] void RecordUntilKilled(const SqliteSettings& settings, int from, int killAt) {
  MainThreadQueue queue;
  SqliteBackend b = OpenSqliteBackend(settings, queue);
  int next = from + 1, acked = from;
  for (;;) {
    while (next <= acked + 4) {
      int step = next++;
      RecordStep(*b.store, step, [step, &acked, killAt](const TaskOutcome& r) {
        if (!r.IsSucceeded()) ::_exit(2);
        acked = step;
        if (step == killAt) ::raise(SIGKILL);  // later steps are still in flight
      });
    }
    queue.Drain();
    std::this_thread::yield();
  }
}

TEST(CrashTest, AcknowledgedStepsSurviveSigkill) {
  TempDir dir;
  SqliteSettings settings = TestSettings(dir.path);
  int stored = 0;
  for (int round = 0; round < 3; ++round) {
    int killAt = stored + 15 + 7 * round;
    // No store is open in this process here, so the child forks from a single thread.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RecordUntilKilled(settings, stored, killAt);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    MainThreadQueue queue;
    SqliteBackend b = OpenSqliteBackend(settings, queue);
    ASSERT_EQ(b.OpenError(), "");
    std::optional<TaskResult<DocumentSnapshot>> exp, prog;
    b.store->Collection("AppExpProgress").Document("exp").GetSnapshot([&](const auto& r) { exp = r; });
    b.store->Collection("AppProgress").Document("prog").GetSnapshot([&](const auto& r) { prog = r; });
    b.WaitForIdle();
    queue.Drain();
    ASSERT_TRUE(exp && exp->IsSucceeded() && prog && prog->IsSucceeded());

    const DocValue* text = exp->Value().Field("Experiments");
    ASSERT_TRUE(text && text->IsString()) << "acknowledged steps were lost";
    auto j = nlohmann::json::parse(*text->String());
    auto viewed = j["Experiments"]["A"]["ExperimentViewedList"];
    int m = int(viewed.size());
    for (int i = 0; i < m; ++i) ASSERT_EQ(viewed[i], std::to_string(i + 1));
    const DocValue* book = prog->Value().Field("book");
    ASSERT_TRUE(book && book->IsInteger());
    // Every acknowledged step is there; steps in flight may or may not be.
    EXPECT_GE(*book->Integer(), killAt);
    EXPECT_TRUE(*book->Integer() == m || *book->Integer() == m - 1) << *book->Integer() << " vs " << m;
    stored = m;
  }
}

}  // namespace
}  // namespace bookar::test
