#pragma once
// Scaling, stretching and alignment of the object a component sits on. The
// public operations are called by scene events (timeline clips, buttons).
#include <cstdint>

#include "platform/routine.h"
#include "platform/scene_object.h"
#include "platform/tween.h"

namespace bookar {

// Grows the object upwards from zero height over `timeToScaleIn` seconds.
// The growth is stepped by the component's own update, so a scheduler-wide
// stop by another experience cannot freeze it, and a second ScaleIn restarts
// it from flat instead of adding a second growth on top.
class StretchIn : public Component {
 public:
  float timeToScaleIn = 1;
  float scalingFactor = 0;  // the authored y scale: the height reached at the end

  void ScaleIn();
  bool growing() const { return growing_; }

 protected:
  void OnStart() override { Flatten(); }
  void OnUpdate() override;

 private:
  void Flatten();
  void Step(double dt);
  bool flattened_ = false;
  bool growing_ = false;
  double elapsed_ = 0;
  float baseY_ = 0;  // the lowered local y position of the flat object
  std::uint64_t lastStepFrame_ = 0;
};

class ScaleModel1D : public Component {
 public:
  enum class Axis { x = 0, y = 1, z = 2 };
  float tweenDuration = 0.5f;
  Axis axis = Axis::y;
  Ease tweenType = Ease::Linear;
  Vector3 scale{1, 1, 1};
  std::int64_t scaleTween = 0;

  void ScaleIn();
  void ZeroOutModel();

 protected:
  void OnCreate() override { CaptureScale(); }

 private:
  // Once, when created or at the first operation if one comes earlier (an
  // event on an object that was never active yet).
  void CaptureScale() {
    if (captured_) return;
    captured_ = true;
    scale = transform().localScale();
  }
  bool captured_ = false;
};

class ScaleModel2D : public Component {
 public:
  enum class Axis { X = 0, Y = 1, Z = 2, XZ = 3, XY = 4, YZ = 5, XYZ = 6 };
  Axis axis = Axis::Y;
  float tweenDuration = 0.5f;
  Ease tweenType = Ease::Linear;
  Vector3 scale{1, 1, 1};

  void ScaleIn();
  void ScaleInIdentity();
  void ScaleOut();
  void Scale(Axis axis, Vector3 target, Ease type, bool zeroOut);
  void ZeroOutModel();

 protected:
  void OnCreate() override { CaptureScale(); }

 private:
  // Once, when created or at the first operation if one comes earlier (an
  // event on an object that was never active yet).
  void CaptureScale() {
    if (captured_) return;
    captured_ = true;
    scale = transform().localScale();
  }
  bool captured_ = false;
};

// Grows the object uniformly and snaps it back once its x scale has grown
// by `scaleMax_`, over and over.
class Scales : public Component {
 public:
  float speed_ = 2;
  float scaleMax_ = 3;
  Vector3 prevScale{1, 1, 1};
  float MaxScaleX = 0;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

// Keeps chosen components of the object's world position equal to a target's.
class AlignObject : public Component {
 public:
  using Axis = ScaleModel2D::Axis;
  Axis axis = Axis::XYZ;
  bool move = false;
  Ref<Transform> target;

  void AlignAxis(Axis axis);

 protected:
  void OnStart() override;
  void OnFixedUpdate() override;

 private:
  Routine Announce();
};

// Which of x, y, z an axis value names.
struct AxisMask {
  bool x = false, y = false, z = false;
};
AxisMask AxesOf(ScaleModel2D::Axis axis);

}  // namespace bookar
