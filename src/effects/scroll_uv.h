#pragma once
// Scrolls the main texture of the object's own material instance.
#include "platform/scene_object.h"

namespace bookar {

class ScrollUV : public Component {
 public:
  Vector2 direction{1, 0};
  float speed = 1;

 protected:
  void OnUpdate() override;
};

}  // namespace bookar
