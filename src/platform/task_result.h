#pragma once
// How a call that can fail ended: succeeded, failed with an error text, or
// cancelled. One type for every such call (docs/frame-loop.md, "When
// something fails"):
//   - an asynchronous backend request hands it to its handler on the main
//     thread (it may be cancelled);
//   - a synchronous call returns it (it never cancels).
// TaskOutcome carries no value, TaskResult<T> a value when it succeeded.
//
//   TaskResult<DocValue> v = DecodeTaggedJson(text);
//   if (!v) return TaskOutcome::Failure("cannot read it: " + v.ErrorText());
//   Use(v.Value());
#include <cassert>
#include <string>
#include <utility>

namespace bookar {

enum class TaskStatus { Succeeded, Failed, Cancelled };

class TaskOutcome {
 public:
  static TaskOutcome Success() { return TaskOutcome(TaskStatus::Succeeded, {}); }
  static TaskOutcome Failure(std::string error) {
    return TaskOutcome(TaskStatus::Failed, std::move(error));
  }
  static TaskOutcome Cancellation() { return TaskOutcome(TaskStatus::Cancelled, {}); }

  TaskStatus Status() const { return status_; }
  bool IsSucceeded() const { return status_ == TaskStatus::Succeeded; }
  bool IsFaulted() const { return status_ == TaskStatus::Failed; }
  bool IsCanceled() const { return status_ == TaskStatus::Cancelled; }
  explicit operator bool() const { return IsSucceeded(); }
  // The failure's full text; empty unless faulted.
  const std::string& ErrorText() const { return error_; }

 protected:
  TaskOutcome(TaskStatus status, std::string error)
      : status_(status), error_(std::move(error)) {}

 private:
  TaskStatus status_;
  std::string error_;
};

template <typename T>
class TaskResult : public TaskOutcome {
 public:
  static TaskResult Success(T value) { return TaskResult(TaskStatus::Succeeded, {}, std::move(value)); }
  static TaskResult Failure(std::string error) {
    return TaskResult(TaskStatus::Failed, std::move(error), T{});
  }
  static TaskResult Cancellation() { return TaskResult(TaskStatus::Cancelled, {}, T{}); }
  // Passes on how another call that did not succeed ended (its status and
  // text), as a result of this type.
  static TaskResult Unsucceeded(const TaskOutcome& other) {
    assert(!other.IsSucceeded() && "only a call that did not succeed is passed on");
    return TaskResult(other.Status(), other.ErrorText(), T{});
  }

  // Meaningful only when succeeded; a default value otherwise.
  const T& Value() const& { return value_; }
  T& Value() & { return value_; }
  T Value() && { return std::move(value_); }

 private:
  TaskResult(TaskStatus status, std::string error, T value)
      : TaskOutcome(status, std::move(error)), value_(std::move(value)) {}
  T value_;
};

}  // namespace bookar
