#pragma once
// A text label placed in the 3-D scene (not on a UI canvas): it sits at its
// object's transform and faces along the object's forward axis. Headless, it
// keeps what code and content write so scripts and tests can read it.
#include <string>

#include "platform/math.h"
#include "platform/scene_object.h"

namespace bookar {

class TextMesh : public Component {
 public:
  std::string text;
  Color color = Color::White();
  float characterSize = 1;  // world units per font unit
  int fontSize = 0;         // 0: the font's own size
};

}  // namespace bookar
