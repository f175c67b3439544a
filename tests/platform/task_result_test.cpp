// The one result type of calls that can fail: asynchronous requests hand it
// to their handlers, synchronous calls return it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/task_result.h"

namespace bookar {
namespace {

TaskResult<int> Half(int n) {
  if (n % 2) return TaskResult<int>::Failure(std::to_string(n) + " is odd");
  return TaskResult<int>::Success(n / 2);
}

// A failure passes on through calls of other result types with its status
// and text unchanged.
TaskResult<std::string> Quarter(int n) {
  using R = TaskResult<std::string>;
  TaskResult<int> h = Half(n);
  if (!h) return R::Unsucceeded(h);
  TaskResult<int> q = Half(h.Value());
  if (!q) return R::Unsucceeded(q);
  return R::Success(std::to_string(q.Value()));
}

TEST(TaskResult, ASynchronousCallReturnsItsValueOrItsFailure) {
  TaskResult<std::string> ok = Quarter(12);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.Status(), TaskStatus::Succeeded);
  EXPECT_EQ(ok.Value(), "3");
  EXPECT_TRUE(ok.ErrorText().empty());

  TaskResult<std::string> odd = Quarter(6);
  EXPECT_FALSE(odd);
  EXPECT_TRUE(odd.IsFaulted());
  EXPECT_EQ(odd.ErrorText(), "3 is odd");
  EXPECT_EQ(odd.Value(), "") << "a failed call's value is the default one";

  TaskOutcome cancelled = TaskResult<std::string>::Unsucceeded(TaskOutcome::Cancellation());
  EXPECT_TRUE(cancelled.IsCanceled());
  // A result read as an outcome keeps how it ended.
  TaskOutcome asOutcome = odd;
  EXPECT_EQ(asOutcome.ErrorText(), "3 is odd");
}

TEST(TaskResult, AValueCanBeMovedOutOfAResultThatIsDone) {
  auto r = TaskResult<std::unique_ptr<int>>::Success(std::make_unique<int>(7));
  std::unique_ptr<int> taken = std::move(r).Value();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 7);
}

}  // namespace
}  // namespace bookar
