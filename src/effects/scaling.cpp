/*
 * Scales objects in and out, and aligns one object with another. StretchIn works out its own steps
 * in each update, while the two ScaleModel components flatten the object and leave the growth to a
 * tween. Scales grows in a loop, and AlignObject copies chosen coordinates from its target. AxesOf
 * turns an axis choice into a mask, which the 2D scaling and the alignment share.
 */
#include "effects/scaling.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"

namespace bookar {

AxisMask AxesOf(ScaleModel2D::Axis axis) {
  using A = ScaleModel2D::Axis;
  switch (axis) {
    case A::X: return {true, false, false};
    case A::Y: return {false, true, false};
    case A::Z: return {false, false, true};
    case A::XZ: return {true, false, true};
    case A::XY: return {true, true, false};
    case A::YZ: return {false, true, true};
    case A::XYZ: return {true, true, true};
  }
  return {};
}

// ---- StretchIn ---------------------------------------------------------------------

void StretchIn::Flatten() {
  if (flattened_) return;  // once: a ScaleIn before the scene started already did it
  flattened_ = true;
  Transform& t = transform();
  Vector3 s = t.localScale();
  scalingFactor = s.y;
  t.SetLocalScale({s.x, 0, s.z});  // z is kept: only the height starts at zero
  Vector3 p = t.localPosition();
  baseY_ = p.y - 0.5f * scalingFactor;
  t.SetLocalPosition({p.x, baseY_, p.z});
}

void StretchIn::ScaleIn() {
  // Leaves before anything is flattened, so the object keeps its full size, and Step never divides
  // by zero.
  if (timeToScaleIn <= 0) return;
  Flatten();
  elapsed_ = 0;
  growing_ = true;
  // The first step runs at once, as a routine's would.
  Step(Engine::Get().time().deltaTime);
}

void StretchIn::OnUpdate() {
  // ScaleIn has already taken a step in its own frame; the frame check keeps that frame's time
  // from being counted twice.
  if (growing_ && lastStepFrame_ != Engine::Get().time().frameCount) Step(Engine::Get().time().deltaTime);
}

void StretchIn::Step(double dt) {
  lastStepFrame_ = Engine::Get().time().frameCount;
  elapsed_ += dt;
  // Capped at 1 so that a late frame does not overshoot: 2.1 seconds of 2 would give 1.05 times
  // the height.
  float ratio = static_cast<float>(std::min(elapsed_ / timeToScaleIn, 1.0));
  if (elapsed_ >= timeToScaleIn) growing_ = false;
  Transform& t = transform();
  Vector3 s = t.localScale();
  t.SetLocalScale({s.x, scalingFactor * ratio, s.z});
  Vector3 p = t.localPosition();
  t.SetLocalPosition({p.x, baseY_ + scalingFactor * ratio, p.z});
}

// ---- ScaleModel1D ------------------------------------------------------------------

void ScaleModel1D::ZeroOutModel() {
  CaptureScale();
  Vector3 s = transform().localScale();
  // The enum value is used as the vector index, so the order x, y, z must be kept.
  s[static_cast<int>(axis)] = 0;
  transform().SetLocalScale(s);
}

void ScaleModel1D::ScaleIn() {
  CaptureScale();
  auto& tweens = Engine::Get().tweens();
  // A tween still running from an earlier call would drive the same scale as the new one.
  if (scaleTween && tweens.IsTweening(scaleTween)) tweens.Cancel(scaleTween);
  gameObject().SetActive(true);
  ZeroOutModel();
  scaleTween = tweens.Scale(gameObject(), scale, tweenDuration).SetEase(tweenType).id();
}

// ---- ScaleModel2D ------------------------------------------------------------------

void ScaleModel2D::ZeroOutModel() {
  CaptureScale();
  Engine::Get().tweens().Cancel(&gameObject());
  AxisMask m = AxesOf(axis);
  // Starts from the stored scale, not the current one, so the axes left out return to their stored
  // size: XZ with (2, 3, 4) gives (0, 3, 0).
  Vector3 v = scale;
  if (m.x) v.x = 0;
  if (m.y) v.y = 0;
  if (m.z) v.z = 0;
  transform().SetLocalScale(v);
}

void ScaleModel2D::Scale(Axis a, Vector3 target, Ease type, bool zeroOut) {
  auto& tweens = Engine::Get().tweens();
  if (tweens.IsTweening(&gameObject())) tweens.Cancel(&gameObject());
  if (zeroOut) ZeroOutModel();
  gameObject().SetActive(true);
  AxisMask m = AxesOf(a);
  // Read after the zeroing, so that the axes outside the mask get their present value as target
  // and do not move. Scaling X out from (2, 3, 4) ends at (0, 3, 4).
  Vector3 current = transform().localScale();
  if (!m.x) target.x = current.x;
  if (!m.y) target.y = current.y;
  if (!m.z) target.z = current.z;
  tweens.Scale(gameObject(), target, tweenDuration).SetEase(type);
}

void ScaleModel2D::ScaleIn() {
  // Must come before the call below, which copies `scale` as its target; the capture inside
  // ZeroOutModel would be too late for that copy.
  CaptureScale();
  Scale(axis, scale, tweenType, true);
}
void ScaleModel2D::ScaleInIdentity() { Scale(axis, {1, 1, 1}, tweenType, true); }
// Nothing is zeroed, so the shrinking starts from the present size. It uses a fixed ease instead
// of tweenType, and the object stays active at the end.
void ScaleModel2D::ScaleOut() { Scale(axis, {0, 0, 0}, Ease::EaseInBack, false); }

// ---- Scales ------------------------------------------------------------------------

void Scales::OnStart() {
  prevScale = transform().localScale();
  // scaleMax_ is added to the starting x scale, not an absolute limit: a start of 1 and a value of
  // 0.5 give 1.5.
  MaxScaleX = scaleMax_ + prevScale.x;
}

void Scales::OnUpdate() {
  Transform& t = transform();
  // Only x is compared, though all three axes grow by the same amount. The last step may pass the
  // limit; the next update then jumps back to the starting scale and the growth begins again.
  if (MaxScaleX > t.localScale().x) {
    float grow = speed_ * static_cast<float>(Engine::Get().time().deltaTime);
    t.SetLocalScale(t.localScale() + Vector3{grow, grow, grow});
  } else {
    t.SetLocalScale(prevScale);
  }
}

// ---- AlignObject -------------------------------------------------------------------

void AlignObject::OnStart() { StartRoutine(Announce()); }

Routine AlignObject::Announce() {
  Vector3 p = transform().position();
  Log::Info(Cat(ObjectName(), " Position is: ", "(", p.x, ", ", p.y, ", ", p.z, ")"));
  co_await WaitForSeconds(5);
  // `move` is read after the wait, so a change made during those five seconds counts.
  if (move) AlignAxis(axis);
}

void AlignObject::OnFixedUpdate() {
  if (move) AlignAxis(axis);
}

void AlignObject::AlignAxis(Axis a) {
  Transform* t = target.get();
  if (!t) return;
  // World positions are used, so the two objects may have different parents. Axes outside the mask
  // keep their own coordinate.
  Vector3 p = transform().position();
  Vector3 q = t->position();
  AxisMask m = AxesOf(a);
  if (m.x) p.x = q.x;
  if (m.y) p.y = q.y;
  if (m.z) p.z = q.z;
  transform().SetPosition(p);
}

}  // namespace bookar
