/*
 * Implements the object tree, the transforms in it and the life of components. A parent owns its
 * children and a scene its roots, so reparenting moves ownership as well as pointers. Attach,
 * SetEnabled and RecomputeActive decide when the engine creates a component or makes it live;
 * while a scene is being built they are held back or bypassed and just the flags are kept. Hooks
 * can change the tree or destroy things, so state is read again after each one. Transforms store
 * local values and work out world values through their parents on demand.
 */
#include "platform/scene_object.h"

#include <algorithm>

#include "platform/block_pool.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bookar {

// ---- Component -------------------------------------------------------------

// Its routines must never run on freed memory, however it went (content
// dropped without ever starting is freed without being destroyed first).
Component::~Component() { StopAllRoutines(); }

// Transforms come through here too. As the destructor is virtual, the matching delete receives the
// size of the derived class, not of Component.
void* Component::operator new(std::size_t size) { return AllocateEngineBlock(size); }

void Component::operator delete(void* component, std::size_t size) noexcept {
  FreeEngineBlock(component, size);
}

Transform& Component::transform() const { return object_->transform(); }
Engine& Component::engine() const { return object_->engine(); }
const std::string& Component::ObjectName() const { return object_->name(); }

bool Component::isActiveAndEnabled() const {
  return !IsDestroyed() && enabled_ && object_->activeInHierarchy();
}

void Component::SetEnabled(bool value) {
  if (enabled_ == value || IsDestroyed()) return;
  enabled_ = value;
  // Also the case for a component whose object has not been active yet: the stored flag is read
  // when the object becomes active.
  if (!created_) return;  // the scene is still being built
  auto& engine = this->engine();
  // The live_ tests keep OnEnable and OnDisable paired when a hook or an earlier call has already
  // switched the component.
  if (value && object_->activeInHierarchy() && !live_) engine.MakeLive(*this);
  if (!value && live_) engine.MakeNotLive(*this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (IsDestroyed() || !object_->activeInHierarchy()) {
    Log::Warning(Cat("Coroutine couldn't be started because the game object '", ObjectName(),
                     "' is inactive!"));
    return {};
  }
  // Finished handles are dropped at each start, so the list does not grow with routines that are
  // over.
  std::erase_if(routines_, [](const RoutineHandle& h) { return !h.IsRunning(); });
  // No guard: deactivation and destruction stop these through routines_.
  auto h = engine().routines().Start(std::move(routine), nullptr, Life());
  if (h.IsRunning()) routines_.push_back(h);
  return h;
}

// The handle stays in routines_ until a later StartRoutine prunes it or StopAllRoutines clears the
// list.
void Component::StopRoutine(const RoutineHandle& handle) { RoutineRunner::Stop(handle); }

void Component::StopAllRoutines() {
  for (auto& h : routines_) RoutineRunner::Stop(h);
  routines_.clear();
}

// ---- Transform -------------------------------------------------------------

Transform* Transform::parent() const {
  auto* p = gameObject().parent();
  return p ? &p->transform() : nullptr;
}

int Transform::childCount() const { return static_cast<int>(gameObject().children().size()); }

Transform* Transform::GetChild(int index) const {
  auto& ch = gameObject().children();
  if (index < 0 || index >= static_cast<int>(ch.size())) return nullptr;
  return &ch[index]->transform();
}

Transform* Transform::Find(std::string_view path) const {
  auto* o = gameObject().Find(path);
  return o ? &o->transform() : nullptr;
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
  gameObject().SetParent(p ? &p->gameObject() : nullptr, worldPositionStays);
}

// The parent's matrix goes on the left, so a point is placed in this object first and then in its
// ancestors. For an unrotated parent at x = 10 with scale 2, a child at local x = 1 sits at world
// x = 12. Nothing is cached: the cost grows with depth.
Matrix4 Transform::localToWorldMatrix() const {
  Matrix4 local = math::TRS(localPosition_, localRotation_, localScale_);
  if (auto* p = parent()) return p->localToWorldMatrix() * local;
  return local;
}

Matrix4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vector3 Transform::position() const {
  if (auto* p = parent()) return p->TransformPoint(localPosition_);
  return localPosition_;
}

// Turns the world point into the parent's space, since local values are what is stored. In the
// example above, world 12 gives (12 - 10) / 2 = 1.
void Transform::SetPosition(const Vector3& world) {
  if (auto* p = parent())
    localPosition_ = p->InverseTransformPoint(world);
  else
    localPosition_ = world;
}

Quaternion Transform::rotation() const {
  if (auto* p = parent()) return glm::normalize(p->rotation() * localRotation_);
  return localRotation_;
}

// Solves parent * local = world for local, hence the inverse on the left.
void Transform::SetRotation(const Quaternion& world) {
  if (auto* p = parent())
    localRotation_ = glm::normalize(glm::inverse(p->rotation()) * world);
  else
    localRotation_ = glm::normalize(world);
}

// Multiplies axis by axis and ignores rotation, so it is an approximation for a rotated object
// under an unevenly scaled parent.
Vector3 Transform::lossyScale() const {
  if (auto* p = parent()) return p->lossyScale() * localScale_;
  return localScale_;
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
  // w = 1 makes the translation count; TransformDirection uses the rotation alone.
  return Vector3(localToWorldMatrix() * Vector4(local, 1.0f));
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  return Vector3(worldToLocalMatrix() * Vector4(world, 1.0f));
}

// Order picks the space: a turn multiplied on the right is about the object's own axes, one on the
// left of the world rotation about the world's.
void Transform::Rotate(const Vector3& euler, Space space) {
  Quaternion q = math::Euler(euler);
  if (space == Space::Self)
    localRotation_ = glm::normalize(localRotation_ * q);
  else
    SetRotation(q * rotation());
}

void Transform::Rotate(const Vector3& axis, float degrees, Space space) {
  Quaternion q = math::AngleAxis(degrees, axis);
  if (space == Space::Self)
    localRotation_ = glm::normalize(localRotation_ * q);
  else
    SetRotation(q * rotation());
}

void Transform::RotateAround(const Vector3& pivot, const Vector3& axis, float degrees) {
  Quaternion q = math::AngleAxis(degrees, axis);
  // Turns the offset from the pivot: with the pivot at x = 1, the object at x = 3 and 180 degrees
  // about Y, the offset 2 becomes -2 and the object lands at x = -1.
  SetPosition(pivot + q * (position() - pivot));
  SetRotation(q * rotation());
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
  Vector3 f = target - position();
  // A target at the object's own position gives no direction, so the rotation is kept.
  if (glm::length(f) < 1e-9f) return;
  SetRotation(math::LookRotation(f, worldUp));
}

void Transform::Translate(const Vector3& delta, Space space) {
  // Own axes but world units: the rotation is applied to delta, the scale is not.
  if (space == Space::Self)
    SetPosition(position() + rotation() * delta);
  else
    SetPosition(position() + delta);
}

// ---- SceneObject -----------------------------------------------------------

SceneObject::SceneObject(std::string name, Scene* scene) : scene_(scene) {
  SetName(std::move(name));
  // Held apart from components_ and wired by hand, as it does not pass through Attach. Code that
  // walks components_ must deal with the transform separately.
  transform_.reset(new Transform());
  transform_->object_ = this;
  transform_->created_ = true;
}

SceneObject::~SceneObject() = default;

Engine& SceneObject::engine() const {
  if (scene_ && scene_->engine()) return *scene_->engine();
  return Engine::Get();
}

SceneObject* SceneObject::FirstChild() const {
  return children_.empty() ? nullptr : children_.front().get();
}

SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* cur = this;
  while (!path.empty() && cur) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    // The first live child of that name is taken at each level, without going back to try a
    // namesake. "A/B" steps to A, then to B inside it.
    const SceneObject* next = nullptr;
    for (auto& c : cur->children_)
      if (!c->IsDestroyed() && c->name() == part) {
        next = c.get();
        break;
      }
    cur = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  // An empty path leaves cur at this object, which counts as not found.
  return const_cast<SceneObject*>(cur == this ? nullptr : cur);
}

std::string SceneObject::Path() const {
  if (!parent_) return name();
  return parent_->Path() + "/" + name();
}

SceneObject& SceneObject::CreateChild(std::string name) {
  return scene_->CreateObject(std::move(name), this);
}

void SceneObject::Attach(std::unique_ptr<Component> c) {
  Component& ref = *c;
  ref.object_ = this;
  components_.push_back(std::move(c));
  // While a scene is being built its components wait for the scene's start.
  if (scene_ && scene_->building_) return;
  // Creation waits for RecomputeActive, when the object first becomes active.
  if (!activeInHierarchy_) return;
  auto& engine = this->engine();
  engine.CreateComponent(ref);
  // OnCreate may have destroyed or disabled the component, or deactivated the object, so the
  // conditions are tested after it.
  if (!ref.IsDestroyed() && ref.enabled_ && activeInHierarchy_ && !ref.live_) engine.MakeLive(ref);
}

void SceneObject::SetActive(bool value) {
  if (activeSelf_ == value || IsDestroyed()) return;
  activeSelf_ = value;
  bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
  if (scene_ && scene_->building_) {
    // No hooks before the scene starts; just keep the flags right.
    ForEachInHierarchy([](SceneObject& o) {
      // Parents are visited before children, so the parent's flag is already up to date here.
      o.activeInHierarchy_ = o.activeSelf_ && (!o.parent_ || o.parent_->activeInHierarchy_);
    });
    return;
  }
  RecomputeActive(parentActive);
}

void SceneObject::RecomputeActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    // Set before the hooks run, so they see the new state and StartRoutine refuses new routines
    // during deactivation.
    activeInHierarchy_ = now;
    auto& engine = this->engine();
    // Hooks may add or destroy components: walk a snapshot of handles.
    std::vector<Ref<Component>> comps;
    comps.reserve(components_.size());
    for (auto& c : components_) comps.emplace_back(c.get());
    for (auto& r : comps) {
      Component* c = r.get();
      if (!c) continue;
      if (now) {
        engine.CreateComponent(*c);
        // An earlier hook in this loop may have switched the object off again, so the member is
        // tested and not just `now`.
        if (!c->IsDestroyed() && c->enabled_ && activeInHierarchy_ && !c->live_) engine.MakeLive(*c);
      } else {
        if (c->live_) engine.MakeNotLive(*c);
        // Outside the live_ test because a disabled component may still have routines running.
        c->StopAllRoutines();
      }
    }
    if (!now) transform_->StopAllRoutines();
  }
  // Children are visited even if this object's state did not change; those whose own state stays
  // the same run no hooks. Each gets the current flag, which hooks may have altered since `now`
  // was computed.
  std::vector<Ref<SceneObject>> kids;
  kids.reserve(children_.size());
  for (auto& ch : children_) kids.emplace_back(ch.get());
  for (auto& k : kids)
    if (auto* ch = k.get()) ch->RecomputeActive(activeInHierarchy_);
}

void SceneObject::SetSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (auto& c : children_) c->SetSceneRecursive(scene);
}

void SceneObject::SetParent(SceneObject* newParent, bool worldPositionStays) {
  if (newParent == parent_ || newParent == this || IsDestroyed()) return;
  for (auto* p = newParent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  // Read before the move, because these values are worked out through the old parent.
  Vector3 wp = transform_->position();
  Quaternion wr = transform_->rotation();
  Vector3 ws = transform_->lossyScale();

  // Owns the object while it is in neither list; without it, the erase would delete the object.
  std::unique_ptr<SceneObject> self;
  if (parent_) {
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [&](auto& p) { return p.get() == this; });
    self = std::move(*it);
    sib.erase(it);
  } else {
    self = scene_->DetachRoot(this);
  }
  parent_ = newParent;
  if (newParent) {
    if (newParent->scene_ != scene_) SetSceneRecursive(newParent->scene_);
    newParent->children_.push_back(std::move(self));
  } else {
    scene_->AdoptRoot(std::move(self));
  }
  if (worldPositionStays) {
    transform_->SetPosition(wp);
    transform_->SetRotation(wr);
    // Divides the new parent's scale out: world 6 under a parent of 2 gives local 3. An axis where
    // the parent is 0 keeps the world value to avoid dividing by zero.
    Vector3 ps = newParent ? newParent->transform().lossyScale() : Vector3(1);
    transform_->SetLocalScale(Vector3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                                      ps.z != 0 ? ws.z / ps.z : ws.z));
  }
  // The new parent may change the effective state: an active object moved under an inactive one
  // gets its OnDisable hooks, unless the scene is still being built.
  if (scene_ && scene_->building_)
    ForEachInHierarchy([](SceneObject& o) {
      o.activeInHierarchy_ = o.activeSelf_ && (!o.parent_ || o.parent_->activeInHierarchy_);
    });
  else
    RecomputeActive(newParent ? newParent->activeInHierarchy_ : true);
}

// ---- destruction -----------------------------------------------------------

namespace {
Engine& EngineOf(Object& o) {
  if (auto* so = dynamic_cast<SceneObject*>(&o)) return so->engine();
  if (auto* c = dynamic_cast<Component*>(&o)) return c->engine();
  return Engine::Get();
}
}  // namespace

void Destroy(Object* object) {
  if (!object || object->IsDestroyed()) return;
  // The object's own engine does the work, which need not be the current one.
  EngineOf(*object).QueueDestroy(object);
}

void DestroyImmediate(Object* object) {
  if (!object || object->IsDestroyed()) return;
  EngineOf(*object).DestroyNow(object);
}

}  // namespace bookar
