/*
 * Turns objects in two ways: four components add a step in every update, scaled by the frame's
 * delta time so that the speed does not depend on the frame rate, and one starts a tween on
 * request.
 */
#include "effects/rotation.h"

#include "platform/engine.h"

namespace bookar {

namespace {
float RotationDt() { return static_cast<float>(Engine::Get().time().deltaTime); }
}  // namespace

void PlanetRotation::OnUpdate() {
  if (rotating) transform().Rotate(math::kUp, DegreesPerFrame * RotationDt(), Space::Self);
}

void Rotate::OnUpdate() {
  angle.y += RotationDt() * 100;
  transform().SetEulerAngles(angle);
}

void Rotation::OnUpdate() { transform().Rotate(direction * speed * RotationDt(), Space::Self); }

void SimpleRotate::OnUpdate() { transform().Rotate(rotateValue * RotationDt(), space); }

void SpinInTimeline::Spin(float time) {
  Vector3 a = axis == Axis::x ? Vector3{1, 0, 0} : axis == Axis::z ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  // 1.5 rotations make 540 degrees, spread over `time`.
  Engine::Get().tweens().RotateAround(gameObject(), a, rotations * 360.0f, time).SetEase(tweenType);
}

}  // namespace bookar
