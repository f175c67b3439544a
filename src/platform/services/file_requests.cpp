#include "platform/services/file_requests.h"

#include <cerrno>
#include <system_error>
#include <fstream>

#include "platform/services.h"
#include "platform/task_result.h"

namespace bookar {

namespace {
using Bytes = std::shared_ptr<std::vector<std::uint8_t>>;

TaskResult<Bytes> ReadAll(const std::string& source) {
  using R = TaskResult<Bytes>;
  std::string path = source;
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  std::ifstream in(path, std::ios::binary);
  if (!in) return R::Failure("Cannot read \"" + source + "\": " + std::generic_category().message(errno));
  auto data = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
  if (in.bad()) return R::Failure("Cannot read \"" + source + "\": read error");
  return R::Success(std::move(data));
}
}  // namespace

HeadlessFileRequests::HeadlessFileRequests(Engine& engine)
    : worker_(Worker::StopRule::Discard, &engine.mainThread()) {}

HeadlessFileRequests::~HeadlessFileRequests() = default;

std::shared_ptr<const FileRequest> HeadlessFileRequests::Get(const std::string& source) {
  auto request = std::make_shared<FileRequest>();
  request->source = source;
  // The bytes travel behind a pointer, so the main thread moves them, not copies.
  using R = TaskResult<Bytes>;
  // The request itself is touched on the main thread only: the worker gets
  // a copy of the source and hands back the bytes.
  worker_.Run<R>(
      [source] { return ReadAll(source); },
      [request](R r) {
        if (r.IsCanceled()) {
          request->cancelled = true;
          request->error = "Cannot read \"" + request->source + "\": the request was cancelled";
        } else if (r.IsFaulted()) {
          request->error = r.ErrorText();
        } else {
          request->data = std::move(*r.Value());
        }
        request->isDone = true;
      });
  return request;
}

bool HeadlessFileRequests::WaitIdle(std::chrono::milliseconds timeout) { return worker_.WaitIdle(timeout); }

}  // namespace bookar
