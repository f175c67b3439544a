#pragma once
// The class-wide instance of a scene-wide single component:
//
//   class ScreenFade : public Component {
//    public:
//     static inline SingleInstance<ScreenFade> Instance;
//    protected:
//     void OnCreate() override { if (!Instance.Claim(this)) return; ... }
//   };
//
// A second instance created while the first is alive destroys its own scene
// object; an instance whose object was destroyed counts as none.
#include "platform/object.h"
#include "platform/scene_object.h"

namespace bookar {

template <typename T>
class SingleInstance {
 public:
  T* get() const { return ref_.get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const T* p) const { return get() == p; }

  // Registers `self`. When another instance is alive, destroys self's
  // object and returns false: the caller must then stop at once.
  bool Claim(T* self) {
    if (T* current = ref_.get(); current && current != self) {
      DestroyImmediate(&self->gameObject());
      return false;
    }
    ref_ = self;
    return true;
  }
  // Sets the instance without the rule (instances found in the scene on first use).
  void Set(T* value) { ref_ = value; }
  void Release(const T* self) {
    if (ref_.get() == self) ref_.reset();
  }

 private:
  Ref<T> ref_;
};

}  // namespace bookar
