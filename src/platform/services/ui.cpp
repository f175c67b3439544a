/*
 * Runs the callbacks of buttons and drag triggers, only while the component is active and enabled.
 * A drag event stores the pointer position first, so its handlers read the current one.
 */
#include "platform/services/ui.h"

#include "platform/services/input.h"
#include "platform/services/locate.h"

namespace bookar {

void Button::Click() {
  if (interactable && isActiveAndEnabled()) onClick.Invoke();
}

namespace {
Vector2 Pointer(Vector2 fallback) {
  // Without an input service or a touch, the last position stays.
  IInput* in = Service<IInput>();
  return in && in->touchCount() > 0 ? in->GetTouch(0).position : fallback;
}
}  // namespace

void EventTrigger::BeginDrag() {
  if (!isActiveAndEnabled()) return;
  pointerPosition = Pointer(pointerPosition);
  onBeginDrag.Invoke();
}

void EventTrigger::Drag() {
  if (!isActiveAndEnabled()) return;
  pointerPosition = Pointer(pointerPosition);
  onDrag.Invoke();
}

}  // namespace bookar
