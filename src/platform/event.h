#pragma once
// A no-argument event: subscribers add and remove callbacks; raising an event
// without subscribers does nothing. Callbacks may unsubscribe while it runs.
#include <functional>
#include <utility>
#include <vector>

namespace bookar {

class Event {
 public:
  using Callback = std::function<void()>;
  int Subscribe(Callback cb) {
    subscribers_.emplace_back(next_, std::move(cb));
    return next_++;
  }
  void Unsubscribe(int id) {
    for (auto& s : subscribers_)
      if (s.first == id) s.second = nullptr;
  }
  void Raise() {
    auto copy = subscribers_;
    for (auto& [id, cb] : copy)
      if (cb && IsSubscribed(id)) cb();
    std::erase_if(subscribers_, [](auto& s) { return !s.second; });
  }
  std::size_t SubscriberCount() const {
    std::size_t n = 0;
    for (auto& s : subscribers_) n += s.second ? 1 : 0;
    return n;
  }

 private:
  bool IsSubscribed(int id) const {
    for (auto& s : subscribers_)
      if (s.first == id) return static_cast<bool>(s.second);
    return false;
  }
  std::vector<std::pair<int, Callback>> subscribers_;
  int next_ = 1;
};

}  // namespace bookar
