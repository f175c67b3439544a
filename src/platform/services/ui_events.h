#pragma once
// Pointer and keyboard input to the screen's UI, as a phone's UI event
// system gives it: a press and release over the same button clicks it (the
// topmost element under the pointer takes the press, so a panel over a
// button keeps it from being clicked), a click on an input field focuses
// it, and typed text goes into the focused field. Positions are screen
// pixels from the bottom left, as touches are.
#include <string_view>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/services/ui.h"

namespace bookar {

// A UI element's rectangle on a screen of `width` x `height` pixels (from
// the bottom left): its anchors in its parent's rectangle, its size and
// local position, scaled by its local scale. The renderer draws it there.
struct UiScreenRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(Vector2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
};
UiScreenRect ScreenRectOf(const SceneObject& element, float width, float height);

// The topmost active element under `p` that takes the pointer (one with a
// button, an input field, or a picture or label not wholly transparent), in drawing order: the
// active scene, then the kept one, each in hierarchy order, later on top.
SceneObject* UiElementAt(Engine& engine, Vector2 p, float width, float height);

class UiEventSystem {
 public:
  explicit UiEventSystem(Engine& engine) : engine_(engine) {}

  void PointerDown(Vector2 p);
  // Clicks what the press went to when the pointer is still over it. True
  // when neither the press nor the release met a UI element: the touch went
  // past the UI, into the world (pressedAt() says where it began).
  bool PointerUp(Vector2 p);
  Vector2 pressedAt() const { return pressedAt_; }
  Engine& engine() const { return engine_; }

  // The field being edited; null once it is gone, inactive or the edit ended.
  InputField* focused() const;
  void Type(std::string_view utf8);
  void Erase();  // the last character (a whole UTF-8 sequence)
  void EndEdit();

 private:
  // The button or input field the element at `p` belongs to (itself or a parent).
  Component* TargetAt(Vector2 p) const;
  bool PastUi(Vector2 p) const;  // no UI element takes the pointer at `p`
  Engine& engine_;
  Ref<Component> pressed_;
  bool pressPastUi_ = false;
  Vector2 pressedAt_{0, 0};
  Ref<InputField> focused_;
};

}  // namespace bookar
