#pragma once
// Requests for files packaged with the app (on the phone they can only be
// read through a web-style request). A request completes in the background;
// its result is handed to the main thread, where `isDone` turns true in the
// main-queue phase of a later frame.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/worker.h"

namespace bookar {

// Read on the main thread only.
struct FileRequest {
  std::string source;
  bool isDone = false;
  std::string error;  // empty on success
  bool cancelled = false;  // ended before it was read (the service stopped); `error` says so
  std::vector<std::uint8_t> data;
};

class IFileRequests {
 public:
  virtual ~IFileRequests() = default;
  // `source` is a path or a "file://" address.
  virtual std::shared_ptr<const FileRequest> Get(const std::string& source) = 0;
};

// Reads files on one worker and posts each completion to the main queue of
// the engine it was made for; it must not outlive that engine. Stopping
// (destruction) discards the requests not yet started: each still finishes,
// as cancelled, in a later frame's main-queue phase.
class HeadlessFileRequests final : public IFileRequests {
 public:
  explicit HeadlessFileRequests(Engine& engine);
  ~HeadlessFileRequests() override;

  std::shared_ptr<const FileRequest> Get(const std::string& source) override;

  // Blocks until every request made so far has posted its completion (then
  // one frame delivers them); false when that takes longer than `timeout`.
  bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  Worker worker_;
};

}  // namespace bookar
