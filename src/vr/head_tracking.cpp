#include "vr/head_tracking.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/services/input.h"
#include "platform/services/locate.h"
#include "platform/services/rendering.h"

namespace bookar {

namespace {
float FrameTime() { return static_cast<float>(Engine::Get().time().deltaTime); }
// Degrees in (-180, 180].
float Signed(float degrees) {
  float a = math::NormalizeAngle(degrees);
  return a > 180 ? a - 360 : a;
}
}  // namespace

// ---- GyroController ---------------------------------------------------------------

Quaternion GyroController::CameraRotation(const Quaternion& attitude) {
  return math::Euler(90, 0, 0) * attitude * math::Euler(0, 0, 180);
}

Quaternion GyroController::Attitude() {
  IInput* input = Service<IInput>();
  return input ? input->gyroAttitude() : math::Identity();
}

void GyroController::OnCreate() {
  if (Transform* s = sphere.get()) s->SetEulerAngles({0, correctiveRotation, 0});
  if (IInput* input = Service<IInput>()) {
    input->SetGyroEnabled(false);
    input->SetGyroEnabled(true);
  }
}

void GyroController::OnStart() { StartRoutine(TakeStartHeading()); }

Routine GyroController::TakeStartHeading() {
  co_await NextFrame();
  transform().SetLocalRotation(CameraRotation(Attitude()));
  // The heading alone (the Euler y of the view, which is atan2 of the
  // forward axis's x and z): a phone held tilted at the start must not turn
  // the scene sideways, as the full angle between the forward axes would.
  angleOffset = Signed(transform().eulerAngles().y);
}

void GyroController::OnUpdate() {
  Transform& t = transform();
  t.SetLocalRotation(CameraRotation(Attitude()));
  Vector3 e = t.localEulerAngles();
  t.SetLocalEulerAngles({e.x, e.y - angleOffset, e.z});
}

// ---- FollowHead -------------------------------------------------------------------

void FollowHead::OnEnable() { follow_ = StartRoutine(Follow()); }

void FollowHead::OnDisable() { StopRoutine(follow_); }

Routine FollowHead::Follow() {
  while (smoothFollow) {
    if (Transform* target = followTransform.get()) {
      Transform& t = transform();
      float dt = FrameTime();
      t.SetPosition(math::Lerp(t.position(), target->position(), smoothPosition * dt));
      t.SetRotation(math::Lerp(t.rotation(), target->rotation(), smoothRotation * dt));
    }
    co_await NextFrame();
  }
}

// ---- FollowBody -------------------------------------------------------------------

void FollowBody::OnStart() { camera_ = Camera::main(); }

void FollowBody::OnUpdate() {
  Camera* cam = camera_.get();
  if (!cam) return;
  Vector3 e = cam->transform().eulerAngles();
  transform().SetEulerAngles({0, e.y + OffsetY, e.z + OffsetZ});
}

}  // namespace bookar
