#pragma once
// UI elements. Headless UI draws nothing; each element keeps what code and
// content set (colours, fills, pictures, texts) so scripts and tests can
// read what the user would see, and buttons and drag events can be driven
// by a script.
#include <memory>
#include <string>

#include "platform/assets.h"
#include "platform/invocation.h"
#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/services/texture.h"

namespace bookar {

// The rectangle of a UI element, in canvas units (screen pixels). The
// anchors are fractions of the parent's rectangle (the screen's for an
// element without a rectangle above it); `size` is added to the span they
// mark, and the object's local position moves the centre. Anchors at 0 and 1
// with size 0 fill the parent.
class RectTransform : public Component {
 public:
  Vector2 size{100, 100};
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
};

// A UI element that has a colour.
class Graphic : public Component {
 public:
  Color color = Color::White();
};

// A sprite picture with a fill amount (0 empty to 1 full). The registry
// names it "Image".
class UIImage : public Graphic {
 public:
  std::shared_ptr<const SpriteAsset> sprite;
  float fillAmount = 1;
};

class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture> texture;
};

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 14;  // pixels
};

class InputField : public Component {
 public:
  // A password field shows a dot for each character, never the text.
  enum class ContentType { Standard, Password };
  std::string text;
  ContentType contentType = ContentType::Standard;
};

class Button : public Component {
 public:
  InvocationList onClick;
  bool interactable = true;
  // A press: runs onClick when the button is interactable and active.
  void Click();
};

// Keeps a UI element at a width / height ratio.
class AspectRatioFitter : public Component {
 public:
  float aspectRatio = 1;
};

// Drag events of a UI element. The pointer is the first touch of the input
// service when the event is raised.
class EventTrigger : public Component {
 public:
  InvocationList onBeginDrag;
  InvocationList onDrag;
  Vector2 pointerPosition{0, 0};  // screen pixels of the event being raised
  void BeginDrag();
  void Drag();
};

}  // namespace bookar
