/*
 * Turns objects towards a point through one shared helper. The three components differ in where
 * the point comes from: an assigned transform, the main camera's parent or the main camera itself.
 * The last two look their target up again in each update while it is empty.
 */
#include "effects/billboard.h"

#include <cmath>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/rendering.h"

namespace bookar {

bool FaceTowards(Transform& t, const Vector3& point) {
  Vector3 d = point - t.position();
  float len = glm::length(d);
  // Tested before the division below, which would give NaN for a zero length.
  if (!std::isfinite(len) || len < 1e-6f) return false;
  t.SetRotation(math::LookRotation(d / len, math::kUp));
  return true;
}

namespace {
void WarnOnce(bool& warned, const Component& c, const char* type, const char* what) {
  if (warned) return;
  warned = true;
  Log::Warning(Cat(type, " on '", c.ObjectName(), "' has no ", what, " to face"));
}
}  // namespace

void BillboardToCamera::OnLateUpdate() {
  Transform* cam = cameraTransform.get();
  if (!cam) return WarnOnce(warned_, *this, "BillboardToCamera", "camera");
  Vector3 p = cam->position();
  if (!trackCompletely) {
    // The enum value doubles as the vector index. With Y, a camera at (2, 5, 3) and an object at
    // height 1, the point becomes (2, 1, 3), so the object stays upright.
    int k = static_cast<int>(axisRotation);
    p[k] = transform().position()[k];
  }
  FaceTowards(transform(), p);
}

void billboardBase::OnStart() {
  if (Camera* c = Camera::main()) target = c->transform().parent();
}

void billboardBase::OnUpdate() {
  if (!target) OnStart();  // the rig may come later (a scene built in steps)
  Transform* t = target.get();
  if (!t) return WarnOnce(warned_, *this, "billboardBase", "main camera parent");
  FaceTowards(transform(), t->position());
}

void videoBillboard::OnStart() {
  if (Camera* c = Camera::main()) target = &c->transform();
}

void videoBillboard::OnUpdate() {
  if (!target) OnStart();
  Transform* t = target.get();
  if (!t) return WarnOnce(warned_, *this, "videoBillboard", "main camera");
  FaceTowards(transform(), t->position());
}

}  // namespace bookar
