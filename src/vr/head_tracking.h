#pragma once
// Head tracking in the VR scenes: the gyroscope turns the camera object, with
// the heading the user faces when the scene starts as the scene's forward;
// and two components that keep things with the head as it turns.
#include "platform/class_wide_state.h"
#include "platform/scene_object.h"

namespace bookar {

class Camera;

// On the VR camera object.
class GyroController : public Component {
 public:
  // Heading of the camera one frame after the scene started (degrees,
  // positive to the right), subtracted from every later heading.
  float angleOffset = 0;
  // Turn of the 360-video sphere about the vertical axis; kept across scenes.
  static inline float correctiveRotation = 0;
  Ref<Transform> sphere;  // may be missing

  // R(90, 0, 0) x attitude x R(0, 0, 180): the device's attitude as the
  // rotation of a camera looking out of the back of the phone.
  static Quaternion CameraRotation(const Quaternion& attitude);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;

 private:
  Routine TakeStartHeading();
  static Quaternion Attitude();
  static inline const bool resetWithEngine_ = ClassWideState::Add([] { correctiveRotation = 0; });
};

// Eases this object towards another object's position and rotation, while
// enabled and while smoothFollow holds.
class FollowHead : public Component {
 public:
  Ref<Transform> followTransform;
  bool smoothFollow = true;
  float smoothPosition = 5;  // per second
  float smoothRotation = 5;  // per second

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  Routine Follow();
  RoutineHandle follow_;
};

// Turns this object with the main camera's heading and roll; it never pitches.
class FollowBody : public Component {
 public:
  float OffsetX = 0;  // not used
  float OffsetY = 0;
  float OffsetZ = 0;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  Ref<Camera> camera_;
};

}  // namespace bookar
