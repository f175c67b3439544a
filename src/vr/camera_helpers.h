#pragma once
// Two small pieces of the camera rigs: a black quad held just in front of a
// camera whose opacity can be set, and the component that marks one head
// object of a scene as the floating head.
#include "platform/scene_object.h"

namespace bookar {

class Camera;

class BlackMaskBehaviour : public Component {
 public:
  float mFadeFactor = 0;  // 0 to 1
  Ref<Camera> cam;

  void SetFadeFactor(float tf);

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class CameraIsGood : public Component {
 protected:
  void OnCreate() override;
};

}  // namespace bookar
