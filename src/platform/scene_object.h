#pragma once
// Scene objects, their transforms and components.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"

namespace bookar {

class Engine;
class Scene;
class SceneObject;
class Transform;

// A behaviour on a scene object. The engine calls the hooks:
//   OnCreate   when the component is created (first time its object is active)
//   OnEnable / OnDisable  when it becomes / stops being active and enabled
//   OnStart    when its scene starts: before its first update
//   OnUpdate, OnLateUpdate, OnFixedUpdate  per frame / after all updates / per physics step
//   OnDestroy  when it or its object is destroyed
//   OnPause(bool), OnFocus(bool)  application events
// Inactive objects and disabled components get no updates.
class Component : public Object {
 public:
  ~Component() override;
  // Components come from the current engine's block pool (platform/block_pool.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* component, std::size_t size) noexcept;

  SceneObject& gameObject() const { return *object_; }
  Transform& transform() const;
  // The engine of the component's scene (the current one for a scene made
  // by hand): its clock, tweens, services and routines.
  Engine& engine() const;
  // The name of the component's object.
  const std::string& ObjectName() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool isActiveAndEnabled() const;

  // Engine routines bound to this component: they end when it is stopped,
  // when its object is deactivated or destroyed. Empty handle (and a warning)
  // when the object is inactive.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

  template <typename T> T* GetComponent() const;
  template <typename T> std::vector<T*> GetComponents() const;
  template <typename T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <typename T> T* GetComponentInParent(bool includeInactive = false) const;

 protected:
  Component() = default;

  virtual void OnCreate() {}
  virtual void OnStart() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnFixedUpdate() {}
  virtual void OnDestroy() {}
  virtual void OnPause(bool paused) {}
  virtual void OnFocus(bool focused) {}

 private:
  friend class SceneObject;
  friend class Engine;

  // The per-frame hooks, each with its own list in the engine.
  enum FrameHook : std::uint8_t { kFixedUpdateHook, kUpdateHook, kLateUpdateHook, kFrameHookCount };
  template <typename T> static constexpr std::uint8_t FrameHooksOf();

  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;   // OnCreate ran
  bool started_ = false;   // OnStart ran
  bool live_ = false;      // OnEnable ran and OnDisable not since
  bool queuedStart_ = false;
  std::uint8_t frameHooks_ = 0b111;  // bit per FrameHook: the class overrides it
  std::int32_t liveSlot_ = -1;
  std::int32_t hookSlots_[kFrameHookCount] = {-1, -1, -1};  // places in the engine's lists
  std::vector<RoutineHandle> routines_;
};

// Which per-frame hooks T overrides, worked out when it is added, so the
// frame loop never calls one of the empty defaults. `&T::Hook` names the
// default only when no class between Component and T overrides it; an
// override that is not public cannot be named from here and counts as one.
template <typename T>
constexpr std::uint8_t Component::FrameHooksOf() {
  using Inherited = void (Component::*)();
  std::uint8_t hooks = 0;
  if (!requires { { &T::OnFixedUpdate } -> std::same_as<Inherited>; }) hooks |= 1u << kFixedUpdateHook;
  if (!requires { { &T::OnUpdate } -> std::same_as<Inherited>; }) hooks |= 1u << kUpdateHook;
  if (!requires { { &T::OnLateUpdate } -> std::same_as<Inherited>; }) hooks |= 1u << kLateUpdateHook;
  return hooks;
}

enum class Space { Self, World };

class Transform final : public Component {
 public:
  const Vector3& localPosition() const { return localPosition_; }
  const Quaternion& localRotation() const { return localRotation_; }
  const Vector3& localScale() const { return localScale_; }
  void SetLocalPosition(const Vector3& v) { localPosition_ = v; }
  void SetLocalRotation(const Quaternion& q) { localRotation_ = glm::normalize(q); }
  void SetLocalScale(const Vector3& v) { localScale_ = v; }
  Vector3 localEulerAngles() const { return math::ToEuler(localRotation_); }
  void SetLocalEulerAngles(const Vector3& e) { localRotation_ = math::Euler(e); }

  Vector3 position() const;
  void SetPosition(const Vector3& world);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& world);
  Vector3 eulerAngles() const { return math::ToEuler(rotation()); }
  void SetEulerAngles(const Vector3& e) { SetRotation(math::Euler(e)); }
  Vector3 lossyScale() const;

  Vector3 forward() const { return rotation() * math::kForward; }
  Vector3 up() const { return rotation() * math::kUp; }
  Vector3 right() const { return rotation() * math::kRight; }

  // Euler angles applied in the object's own or in world space.
  void Rotate(const Vector3& eulerDegrees, Space space = Space::Self);
  void Rotate(const Vector3& axis, float degrees, Space space = Space::Self);
  void RotateAround(const Vector3& pivot, const Vector3& axis, float degrees);
  void LookAt(const Vector3& worldTarget, const Vector3& worldUp = math::kUp);
  void Translate(const Vector3& delta, Space space = Space::Self);

  Matrix4 localToWorldMatrix() const;
  Matrix4 worldToLocalMatrix() const;
  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 InverseTransformPoint(const Vector3& world) const;
  Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }

  Transform* parent() const;
  int childCount() const;
  Transform* GetChild(int index) const;
  Transform* Find(std::string_view path) const;  // "a/b/c" below this one
  void SetParent(Transform* parent, bool worldPositionStays = true);

 private:
  friend class SceneObject;
  Transform() = default;
  Vector3 localPosition_{0, 0, 0};
  Quaternion localRotation_{1, 0, 0, 0};
  Vector3 localScale_{1, 1, 1};
};

class SceneObject final : public Object {
 public:
  ~SceneObject() override;

  Transform& transform() { return *transform_; }
  const Transform& transform() const { return *transform_; }
  Scene* scene() const { return scene_; }
  Engine& engine() const;  // as Component::engine()

  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool value);

  SceneObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<SceneObject>>& children() const { return children_; }
  SceneObject* FirstChild() const;
  // Direct child by name, or a path of names separated by '/'.
  SceneObject* Find(std::string_view path) const;
  // Path from the scene root, "Root/Child/Leaf".
  std::string Path() const;
  void SetParent(SceneObject* parent, bool worldPositionStays = true);
  // Creates a child object (active).
  SceneObject& CreateChild(std::string name);

  template <typename T, typename... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::unique_ptr<T>(new T(std::forward<Args>(args)...));
    c->frameHooks_ = Component::FrameHooksOf<T>();
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <typename T> T* GetComponent() const;
  template <typename T> std::vector<T*> GetComponents() const;
  template <typename T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <typename T> T* GetComponentInParent(bool includeInactive = false) const;

  // Visits this object and its descendants depth first, parents before children.
  template <typename F> void ForEachInHierarchy(F&& f, bool includeInactive = true);

 private:
  friend class Scene;
  friend class Engine;
  friend class SceneManager;
  SceneObject(std::string name, Scene* scene);
  void Attach(std::unique_ptr<Component> c);
  void RecomputeActive(bool parentActive);
  void SetSceneRecursive(Scene* scene);

  std::unique_ptr<Transform> transform_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<SceneObject>> children_;
  SceneObject* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool pendingDestroy_ = false;
};

// Sets a referenced object active or not; a reference the scene left empty
// is skipped.
inline void SetActiveIfSet(const Ref<SceneObject>& o, bool active) {
  if (SceneObject* p = o.get()) p->SetActive(active);
}

// Destroys an object or component at the end of the frame.
void Destroy(Object* object);
// Destroys now: hooks run and handles read empty at once; memory is freed
// at the end of the frame.
void DestroyImmediate(Object* object);

// ---- templates -----------------------------------------------------------

template <typename T>
T* SceneObject::GetComponent() const {
  if constexpr (std::is_same_v<T, Transform>) {
    return transform_.get();
  } else {
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
}

template <typename T>
std::vector<T*> SceneObject::GetComponents() const {
  std::vector<T*> out;
  for (auto& c : components_)
    if (!c->IsDestroyed())
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  return out;
}

template <typename F>
void SceneObject::ForEachInHierarchy(F&& f, bool includeInactive) {
  if (IsDestroyed() || (!includeInactive && !activeInHierarchy_)) return;
  f(*this);
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->ForEachInHierarchy(f, includeInactive);
}

template <typename T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  const_cast<SceneObject*>(this)->ForEachInHierarchy(
      [&](SceneObject& o) {
        for (auto* t : o.GetComponents<T>()) out.push_back(t);
      },
      includeInactive);
  return out;
}

template <typename T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (IsDestroyed() || (!includeInactive && !activeInHierarchy_)) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (auto& c : children_)
    if (auto* t = c->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <typename T>
T* SceneObject::GetComponentInParent(bool includeInactive) const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (!includeInactive && !o->activeInHierarchy_) continue;
    if (auto* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <typename T> T* Component::GetComponent() const { return object_->GetComponent<T>(); }
template <typename T> std::vector<T*> Component::GetComponents() const { return object_->GetComponents<T>(); }
template <typename T> T* Component::GetComponentInChildren(bool inc) const { return object_->GetComponentInChildren<T>(inc); }
template <typename T> std::vector<T*> Component::GetComponentsInChildren(bool inc) const { return object_->GetComponentsInChildren<T>(inc); }
template <typename T> T* Component::GetComponentInParent(bool inc) const { return object_->GetComponentInParent<T>(inc); }

}  // namespace bookar
