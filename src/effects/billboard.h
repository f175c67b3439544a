#pragma once
// Objects that turn to face the viewer. A frame in which the look direction
// is degenerate (the object sits on the point it faces) keeps the last
// rotation; a missing camera is reported once, not every frame.
#include "platform/scene_object.h"

namespace bookar {

// Turns `t` so that its forward axis points at `point`, world up as the hint.
// False (and nothing changed) when the direction is degenerate.
bool FaceTowards(Transform& t, const Vector3& point);

class BillboardToCamera : public Component {
 public:
  enum class AxisRotatoin { X = 0, Y = 1, Z = 2 };
  AxisRotatoin axisRotation = AxisRotatoin::Y;
  bool trackCompletely = false;
  Ref<Transform> cameraTransform;

 protected:
  void OnLateUpdate() override;

 private:
  bool warned_ = false;
};

// Faces the parent of the main camera (the camera rig).
class billboardBase : public Component {
 public:
  Ref<Transform> target;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  bool warned_ = false;
};

// Faces the main camera.
class videoBillboard : public Component {
 public:
  Ref<Transform> target;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  bool warned_ = false;
};

}  // namespace bookar
