#pragma once
// Spinning objects: planets and props that turn every frame, and a spin of a
// set number of turns on request.
#include "effects/scaling.h"
#include "platform/scene_object.h"
#include "platform/tween.h"

namespace bookar {

// Turns about the local up axis by DegreesPerFrame x dt while enabled. Its
// own update drives it, so a scheduler-wide stop by another experience does
// not freeze it, and a quick disable and enable never runs it twice.
class PlanetRotation : public Component {
 public:
  float DegreesPerFrame = 30;
  bool rotating = false;

 protected:
  void OnEnable() override { rotating = true; }
  void OnDisable() override { rotating = false; }
  void OnUpdate() override;
};

// Spins about the world vertical axis at 100 degrees per second; the x and z
// angles stay at their starting values.
class Rotate : public Component {
 public:
  Vector3 angle{0, 0, 0};

 protected:
  void OnStart() override { angle = transform().eulerAngles(); }
  void OnUpdate() override;
};

class Rotation : public Component {
 public:
  float speed = 2;
  Vector3 direction{0, 1, 0};

 protected:
  void OnUpdate() override;
};

class SimpleRotate : public Component {
 public:
  Vector3 rotateValue{0, 0, 0};
  Space space = Space::Self;

 protected:
  void OnUpdate() override;
};

class SpinInTimeline : public Component {
 public:
  using Axis = ScaleModel1D::Axis;
  float rotations = 1;
  Axis axis = Axis::y;
  Ease tweenType = Ease::Linear;

  void Spin(float time);
};

}  // namespace bookar
