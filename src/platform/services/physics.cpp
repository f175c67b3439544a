/*
 * Finds the nearest collider that a ray enters by testing a flat list kept per engine. Colliders
 * join and leave the list in their enable and disable hooks. Raycast normalises the direction,
 * filters by layer and passes the ray to each collider's Intersect, which relies on that unit
 * length to return a world distance.
 */
#include "platform/services/physics.h"

#include <algorithm>

#include <cmath>
#include <limits>

#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bookar {

namespace {
struct LiveColliders {
  std::vector<Collider*> list;
};
}  // namespace

const std::vector<Collider*>& Collider::Live(Engine& engine) { return engine.state<LiveColliders>().list; }
const std::vector<Collider*>& Collider::Live() { return Live(Engine::Get()); }

void Collider::OnEnable() {
  listedIn_ = &engine();
  auto& live = listedIn_->state<LiveColliders>().list;
  slot_ = static_cast<std::ptrdiff_t>(live.size());
  live.push_back(this);
}

void Collider::OnDisable() {
  if (!listedIn_) return;
  auto& live = listedIn_->state<LiveColliders>().list;
  listedIn_ = nullptr;
  // The slot must still hold this collider, or another one's entry would be removed.
  if (slot_ < 0 || slot_ >= static_cast<std::ptrdiff_t>(live.size()) || live[slot_] != this) return;
  // The last entry fills the gap, so removal takes constant time but changes the order. If this
  // collider is itself the last, it is assigned to itself, which is why its slot is cleared only
  // at the end.
  live[slot_] = live.back();
  live[slot_]->slot_ = slot_;
  live.pop_back();
  slot_ = -1;
}

std::optional<float> BoxCollider::Intersect(const Vector3& origin, const Vector3& direction, Vector3& normal) const {
  Matrix4 m = transform().localToWorldMatrix();
  // Cheap rejection by the box's bounding sphere before inverting the matrix.
  {
    Vector3 c = Vector3(m * Vector4(center, 1));
    float scale = std::max({glm::length(Vector3(m[0])), glm::length(Vector3(m[1])), glm::length(Vector3(m[2]))});
    float r = 0.5f * glm::length(size) * scale;
    Vector3 oc = c - origin;
    float along = glm::dot(oc, direction);
    float d2 = glm::dot(oc, oc) - along * along;
    if (d2 > r * r || (along < -r)) return std::nullopt;
  }
  if (std::abs(glm::determinant(m)) < 1e-12f) return std::nullopt;  // squashed flat in every sense
  Matrix4 inv = glm::inverse(m);
  Vector3 lo = Vector3(inv * Vector4(origin, 1));
  Vector3 ld = Vector3(inv * Vector4(direction, 0));  // not normalised: t stays a world distance
  Vector3 boxMin = center - size * 0.5f, boxMax = center + size * 0.5f;

  // The ray is inside the box between its latest entry and its earliest exit over the three axes.
  // For a unit box at the origin and a ray from z = -3 along +z, x and y only pass the range test,
  // z gives 2.5 and 3.5, and the hit is at 2.5 on the -z face.
  float tmin = -std::numeric_limits<float>::infinity();
  float tmax = std::numeric_limits<float>::infinity();
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(ld[i]) < 1e-12f) {
      if (lo[i] < boxMin[i] || lo[i] > boxMax[i]) return std::nullopt;
      continue;
    }
    float t1 = (boxMin[i] - lo[i]) / ld[i], t2 = (boxMax[i] - lo[i]) / ld[i];
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tmin) {
      tmin = t1;
      axis = i;
    }
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return std::nullopt;
  }
  if (axis < 0 || tmin < 0) return std::nullopt;  // behind the origin, or the origin is inside
  Vector3 ln(0);
  ln[axis] = ld[axis] > 0 ? -1.0f : 1.0f;
  // The inverse transpose keeps the normal perpendicular to the face under uneven scale.
  normal = glm::normalize(Vector3(glm::transpose(inv) * Vector4(ln, 0)));
  return tmin;
}

std::optional<float> SphereCollider::Intersect(const Vector3& origin, const Vector3& direction, Vector3& normal) const {
  Vector3 c = transform().TransformPoint(center);
  Vector3 s = glm::abs(transform().lossyScale());
  float r = radius * std::max({s.x, s.y, s.z});
  if (r <= 0) return std::nullopt;
  Vector3 oc = origin - c;
  float b = glm::dot(oc, direction);
  float cc = glm::dot(oc, oc) - r * r;
  if (cc <= 0) return std::nullopt;  // the origin is inside
  // From 3 units away, straight at a sphere of radius 0.5: b = -3, cc = 8.75, disc = 0.25, so t =
  // 3 - 0.5 = 2.5.
  float disc = b * b - cc;
  if (disc < 0) return std::nullopt;
  float t = -b - std::sqrt(disc);
  if (t < 0) return std::nullopt;
  normal = glm::normalize(origin + direction * t - c);
  return t;
}

std::optional<RaycastHit> ScenePhysics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                                                int layerMask, ColliderFilter accept) const {
  float len = glm::length(direction);
  // Written as negations so that NaN is refused too.
  if (!(len > 1e-12f) || !(maxDistance >= 0)) return std::nullopt;
  Vector3 dir = direction / len;
  Engine* e = Engine::Current();
  if (!e) return std::nullopt;

  std::optional<RaycastHit> best;
  for (Collider* c : Collider::Live(*e)) {
    int layer = c->gameObject().layer();
    if (layer < 0 || layer > 31 || !(static_cast<unsigned>(layerMask) & (1u << layer))) continue;
    Vector3 normal;
    auto t = c->Intersect(origin, dir, normal);
    if (!t || *t > maxDistance) continue;
    if (best && *t >= best->distance) continue;
    // Asked last, only about a hit that would become the nearest. The filter must not enable or
    // disable colliders, as that changes the list being walked.
    if (accept && !accept(c->gameObject())) continue;
    best = RaycastHit{c, origin + dir * *t, normal, *t};
  }
  return best;
}

}  // namespace bookar
