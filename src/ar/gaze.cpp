/*
 * Turns a steady look at an object into a click. GazeRaycast casts along the camera's forward
 * direction on each update and tells the GazeReticle when the ray stays on an item or leaves it.
 * The reticle runs a timed fill whose completion calls the item's Clicked. An InteractiveItem then
 * resets the other experiences of its page before its own behaviour runs, while a
 * ReticleInteraction calls a stored function.
 */
#include "ar/gaze.h"

#include "ar/experience_control.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/engine.h"
#include "platform/services/locate.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/physics.h"
#include "platform/services/rendering.h"
#include "platform/services/ui.h"
#include "platform/tween.h"

namespace bookar {

IGazeInteraction* GazeInteractionOn(SceneObject& object) {
  for (auto& c : object.components())
    if (!c->IsDestroyed())
      if (auto* g = dynamic_cast<IGazeInteraction*>(c.get())) return g;
  return nullptr;
}

// The interface itself says nothing about lifetime, so the cast finds the component behind it;
// raw_ is handed out only while that component lives. Handles to destroyed items therefore compare
// equal to null.
GazeRef::GazeRef(IGazeInteraction* g) : raw_(g) {
  component_ = g ? dynamic_cast<Component*>(g) : nullptr;
}

IGazeInteraction* GazeRef::get() const { return component_ ? raw_ : nullptr; }

// ---- InteractiveItem ---------------------------------------------------------

void InteractiveItem::Hovering() {
  // The behaviour runs before the flag is set, so on the first call of a stay it still reads
  // isHovering as false, and on later ones as true.
  HoveringBehavior();
  isHovering = true;
}

void InteractiveItem::EndHovering() {
  isHovering = false;
  EndHoveringBehavior();
}

void InteractiveItem::Clicked() {
  if (PageExperience* e = pageExperience.get())
    if (PageExperienceCollection* c = e->collection()) c->ResetAllExceptThis(e);
  ClickedBehavior();
}

// ---- GazeRaycast ---------------------------------------------------------------

void GazeRaycast::CastOnce() {
  Transform* cam = cameraTransform.get();
  GazeReticle* r = reticle.get();
  if (!cam || !r) return;
  Vector3 origin = cam->position();
  Vector3 dir = cam->forward();
  IPhysics* physics = Service<IPhysics>();
  std::optional<RaycastHit> hit;
  // Items on a page the tracker does not see are out of reach, as they are
  // out of the picture (they may stand where the page was last seen).
  if (physics) hit = physics->Raycast(origin, dir, dist, layerMasks, ShownByTracking);
  bool any = hit.has_value();
  if (any) {
    IGazeInteraction* cur = GazeInteractionOn(hit->gameObject());
    currentObject = cur;
    // Hovering needs two hits in a row on one item. With hits A, A, B, B the first only records A,
    // the second hovers A, the third ends A and records B, and the fourth hovers B. The test for
    // null matters because two objects without a gaze item would otherwise compare as the same
    // item.
    if (cur && lastObject == cur) {
      isHovering = true;
      r->Hovering(cur);
    } else if (isHovering) {
      isHovering = false;
      r->EndHovering(lastObject.get());
    }
    lastObject = currentObject;
  } else if (isHovering) {
    // A miss keeps lastObject, so a ray that comes back to the same item hovers it on the first
    // hit.
    isHovering = false;
    r->EndHovering(lastObject.get());
  }
  if (debug) {
    float d = any ? hit->distance : dist;
    if (SceneObject* s = debugSphere.get()) {
      s->transform().SetLocalPosition({0, 0, d});
      if (auto* rend = s->GetComponent<Renderer>())
        if (auto& m = rend->material()) m->SetColor(any ? Color(0, 1, 0) : Color(0, 0, 1));
    }
  }
}

// ---- GazeReticle ---------------------------------------------------------------

GazeReticle* GazeReticle::instance() {
  // The cached reference turns empty when its reticle is destroyed, so the next call searches the
  // current scenes again.
  if (!_instance) {
    Engine* e = Engine::Current();
    GazeReticle* found = e ? e->scenes().FindComponent<GazeReticle>() : nullptr;
    _instance = found;
  }
  return _instance.get();
}

void ToggleReticle(bool state) {
  if (GazeReticle* r = GazeReticle::instance()) r->ToggleOnOff(state);
}

void ForgetLastClicked() {
  if (GazeReticle* r = GazeReticle::instance()) r->previousGazeInteraction = nullptr;
}

void GazeReticle::OnCreate() {
  if (SceneObject* o = reticle.get()) o->SetActive(isOn);
}

void GazeReticle::ToggleOnOff(bool state) {
  isOn = state;
  if (SceneObject* o = reticle.get()) o->SetActive(state);
}

void GazeReticle::Hovering(IGazeInteraction* hoveringObject) {
  gazeInteraction = hoveringObject;
  if (!hoveringObject) return;
  hoveringObject->Hovering();
  // The item may have been destroyed by its own hover behaviour.
  IGazeInteraction* g = gazeInteraction.get();
  // An item clicked last does not fill again until another item is clicked or the memory is
  // cleared by Reset or ForgetLastClicked.
  if (g && !g->IsTriggered() && !(previousGazeInteraction == g)) StartFill();
}

void GazeReticle::StartFill() {
  // Hovering arrives with every cast on the item; without this guard each one would start another
  // fill.
  if (isTweening) return;
  isTweening = true;
  Log::Info(Cat("YE", timeToComplete));
  Ref<GazeReticle> self(this);
  Engine::Get()
      .tweens()
      .Value(&gameObject(), 0.0f, 1.0f, timeToComplete,
             [self](float v) {
               if (auto* r = self.get())
                 if (UIImage* img = r->selectionIndicator.get()) img->fillAmount = v;
             })
      .SetOnComplete([self] {
        if (auto* r = self.get()) r->Click();
      });
}

void GazeReticle::Click() {
  // Remembered before the click, so that an action calling ForgetLastClicked has the last word.
  // isTweening stays true during the click, which keeps a new fill from starting inside it.
  previousGazeInteraction = gazeInteraction;
  if (IGazeInteraction* g = gazeInteraction.get()) g->Clicked();
  CancelFill();
}

void GazeReticle::EndHovering(IGazeInteraction* last) {
  if (last) last->EndHovering();
  CancelFill();
}

void GazeReticle::CancelFill() {
  if (!isTweening) return;
  isTweening = false;
  // Uses the object StartFill gave the tween as the key. From Click this runs inside the tween's
  // own completion callback.
  Engine::Get().tweens().Cancel(&gameObject());
  if (UIImage* img = selectionIndicator.get()) img->fillAmount = 0;
}

void GazeReticle::Reset() {
  previousGazeInteraction = nullptr;
  gazeInteraction = nullptr;
}

// ---- ReticleInteraction ------------------------------------------------------------

void ReticleInteraction::OnStart() {
  if (hideOnEndHovering) ToggleReticle(false);
}

void ReticleInteraction::Hovering() { ToggleReticle(true); }

void ReticleInteraction::EndHovering() {
  if (hideOnEndHovering) ToggleReticle(false);
}

void ReticleInteraction::Clicked() {
  if (ClickAction) {
    auto action = ClickAction;  // the action may replace itself
    action();
  }
}

}  // namespace bookar
