#pragma once
// Base of everything the engine can destroy (scene objects, components), and
// the weak handle through which system code holds them. A handle reads as
// empty from the moment its target is destroyed; the memory itself is freed
// later, at the frame's safe point, so code still on the stack stays valid.
#include <memory>
#include <string>

namespace bookar {

class Object;

struct LifeToken {
  Object* target = nullptr;  // null once destroyed
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  virtual void SetName(std::string name) { name_ = std::move(name); }

  bool IsDestroyed() const { return life_->target == nullptr; }
  const std::shared_ptr<LifeToken>& Life() const { return life_; }

 protected:
  friend class Engine;
  // Called once when the object is destroyed; its handles read empty after.
  void MarkDestroyed() { life_->target = nullptr; }

 private:
  std::string name_;
  std::shared_ptr<LifeToken> life_;
};

// Weak handle. `Ref<T> r = obj;` ... `if (auto* p = r.get()) ...`
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { reset(p); }
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : life_(o.token()), ptr_(o.raw()) {}

  void reset(T* p = nullptr) {
    ptr_ = p;
    life_ = p ? static_cast<const Object*>(p)->Life() : nullptr;
  }
  T* get() const { return (life_ && life_->target) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // True when the handle was set to an object that has since been destroyed.
  bool WasDestroyed() const { return life_ && !life_->target; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

  const std::shared_ptr<LifeToken>& token() const { return life_; }
  T* raw() const { return ptr_; }

 private:
  std::shared_ptr<LifeToken> life_;
  T* ptr_ = nullptr;
};

}  // namespace bookar
