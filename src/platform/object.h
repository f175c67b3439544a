#pragma once
// Base of everything the engine can destroy (scene objects, components), and
// the weak handle through which system code holds them. A handle reads as
// empty from the moment its target is destroyed; the memory itself is freed
// later, at the frame's safe point, so code still on the stack stays valid.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/check.h"

namespace bookar {

class Object;

struct LifeToken {
  Object* target = nullptr;  // null once destroyed

  // How many lives have ended on this thread so far. A frame pass that
  // holds tokens (routine guards, tween targets) reads them only when this
  // has moved since it last looked, instead of reading every token every
  // frame.
  static std::uint64_t Ends() noexcept { return ends_; }

 private:
  friend class Object;
  static inline thread_local std::uint64_t ends_ = 0;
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
  void MarkDestroyed() {
    life_->target = nullptr;
    ++LifeToken::ends_;
  }

 private:
  std::string name_;
  std::shared_ptr<LifeToken> life_;
};

// Weak handle. `Ref<T> r(obj);` or `r.reset(obj);` ... `if (auto* p = r.get()) ...`
// It is made from a raw pointer only on purpose: the constructor is
// explicit, so a pointer never turns into a handle as an argument, a return
// value or a list element; assigning one to a handle (`r = obj;`) resets it. `get()` reads null once the target is destroyed; `->` and `*`
// on such a handle stop the program with a message instead of following null.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* p) { reset(p); }
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : life_(o.token()), ptr_(o.raw()) {}

  Ref& operator=(T* p) {
    reset(p);
    return *this;
  }
  Ref& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  void reset(T* p = nullptr) {
    ptr_ = p;
    life_ = p ? static_cast<const Object*>(p)->Life() : nullptr;
  }
  T* get() const { return (life_ && life_->target) ? ptr_ : nullptr; }
  T* operator->() const {
    T* p = get();
    BOOKAR_CHECK(p, "a handle to a destroyed or missing object was followed (test it or use get())");
    return p;
  }
  T& operator*() const { return *operator->(); }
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
