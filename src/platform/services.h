#pragma once
// The engine's services (audio, video, UI, input, ...), found by interface
// type. The runner installs headless or real implementations; tests install
// their own.
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace bookar {

class Services {
 public:
  template <typename I>
  void Set(std::shared_ptr<I> service) {
    map_[std::type_index(typeid(I))] = std::shared_ptr<void>(service, service.get());
  }
  template <typename I>
  I* Get() const {
    auto it = map_.find(std::type_index(typeid(I)));
    return it == map_.end() ? nullptr : static_cast<I*>(it->second.get());
  }
  template <typename I>
  void Remove() {
    map_.erase(std::type_index(typeid(I)));
  }
  void Clear() { map_.clear(); }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

}  // namespace bookar
