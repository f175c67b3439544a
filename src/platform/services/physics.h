#pragma once
// Physics ray casts against box and sphere colliders. A ray sees the
// colliders of active objects whose collider is enabled, on the layers of
// its mask, within its length, that its filter accepts; it reports the
// nearest hit. A collider that
// contains the ray's origin is not hit (the ray starts inside it).
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/math.h"
#include "platform/scene_object.h"

namespace bookar {

inline constexpr int kAllLayers = -1;

class Collider : public Component {
 public:
  Vector3 center{0, 0, 0};  // local
  // Distance along the unit ray to where it enters; none when it misses.
  virtual std::optional<float> Intersect(const Vector3& origin, const Vector3& direction, Vector3& normal) const = 0;

  // The colliders of an engine's active objects that are enabled, kept up to
  // date by their enable and disable hooks so a cast never walks the scene.
  static const std::vector<Collider*>& Live(Engine& engine);
  static const std::vector<Collider*>& Live();  // of the current engine

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  std::ptrdiff_t slot_ = -1;
  Engine* listedIn_ = nullptr;  // the engine whose list holds it
};

class BoxCollider final : public Collider {
 public:
  Vector3 size{1, 1, 1};  // local
  std::optional<float> Intersect(const Vector3& origin, const Vector3& direction, Vector3& normal) const override;
};

class SphereCollider final : public Collider {
 public:
  float radius = 0.5f;  // local; scaled by the largest axis of the object's scale
  std::optional<float> Intersect(const Vector3& origin, const Vector3& direction, Vector3& normal) const override;
};

struct RaycastHit {
  Collider* collider = nullptr;  // valid for the frame of the cast
  Vector3 point{0, 0, 0};
  Vector3 normal{0, 0, 0};
  float distance = 0;
  SceneObject& gameObject() const { return collider->gameObject(); }
};

// Which objects' colliders a cast may hit (none: all of them).
using ColliderFilter = bool (*)(const SceneObject& object);

class IPhysics {
 public:
  virtual ~IPhysics() = default;
  virtual std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            int layerMask = kAllLayers, ColliderFilter accept = nullptr) const = 0;
};

// Casts against the colliders of the active scene and of the objects kept
// across loads.
class ScenePhysics final : public IPhysics {
 public:
  std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                                    int layerMask = kAllLayers, ColliderFilter accept = nullptr) const override;
};

}  // namespace bookar
