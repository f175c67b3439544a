#include "platform/services/file_requests.h"

#include <cerrno>
#include <system_error>
#include <fstream>

#include "platform/services.h"

namespace bookar {

namespace {
bool ReadAll(const std::string& source, std::vector<std::uint8_t>& data, std::string& error) {
  std::string path = source;
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot read \"" + source + "\": " + std::generic_category().message(errno);
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "Cannot read \"" + source + "\": read error";
    return false;
  }
  return true;
}
}  // namespace

HeadlessFileRequests::HeadlessFileRequests(Engine& engine) : queue_(engine.mainThread()) {
  worker_ = std::thread([this] { Work(); });
}

HeadlessFileRequests::~HeadlessFileRequests() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::shared_ptr<const FileRequest> HeadlessFileRequests::Get(const std::string& source) {
  auto r = std::make_shared<FileRequest>();
  r->source = source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(r);
  }
  wake_.notify_one();
  return r;
}

bool HeadlessFileRequests::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return jobs_.empty() && !busy_; });
}

void HeadlessFileRequests::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    auto request = jobs_.front();
    jobs_.pop_front();
    busy_ = true;
    std::string source = request->source;  // the request itself is touched on the main thread only
    lock.unlock();

    auto data = std::make_shared<std::vector<std::uint8_t>>();
    auto error = std::make_shared<std::string>();
    ReadAll(source, *data, *error);
    queue_.Post([request, data, error] {
      request->data = std::move(*data);
      request->error = std::move(*error);
      request->isDone = true;
    });

    lock.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

}  // namespace bookar
