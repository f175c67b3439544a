#pragma once
// How an asynchronous backend request ended: succeeded, failed with an error
// text, or cancelled. Handlers receive it on the main thread.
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

  // Meaningful only when succeeded; a default value otherwise.
  const T& Value() const { return value_; }

 private:
  TaskResult(TaskStatus status, std::string error, T value)
      : TaskOutcome(status, std::move(error)), value_(std::move(value)) {}
  T value_;
};

}  // namespace bookar
