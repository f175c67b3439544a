/*
 * Relays found and lost by two routes. The control components call the ExperienceControl on the
 * objects they address, and act only when their own methods are called. TrackingEvents instead
 * subscribes to a page's handler when it is created, invokes its authored lists from there, and
 * unsubscribes when it is destroyed.
 */
#include "effects/page_forwarders.h"

#include "ar/experience_control.h"
#include "ar/image_target_manager.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"

namespace bookar {

namespace {
// Every addressed object is expected to carry a control; one that does not
// is reported rather than skipped silently.
ExperienceControl* ControlOn(SceneObject* o, const Component& from) {
  // An empty reference is passed over without a warning; only an object that exists but lacks the
  // control is logged.
  if (!o) return nullptr;
  ExperienceControl* c = o->GetComponent<ExperienceControl>();
  if (!c) Log::Warning(Cat("'", from.ObjectName(), "': object '", o->name(), "' has no ExperienceControl"));
  return c;
}
}  // namespace

void managerControl::TargetLost() {
  const auto& children = gameObject().children();
  // The size is read on each pass, so the index stays in range even if a control's handling
  // shortens the list.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (ExperienceControl* c = ControlOn(children[i].get(), *this)) c->TrackingLost();
}

void animationControl::TargetFound() {
  // The chosen control is told before the others, so an object that is also in otherManagers ends
  // on lost.
  if (ExperienceControl* c = ControlOn(scientistManager.get(), *this)) c->TrackingFound();
  auto others = otherManagers;  // a control's handling may change the list's objects
  for (auto& r : others)
    if (ExperienceControl* c = ControlOn(r.get(), *this)) c->TrackingLost();
}

void animationControl::TargetLost() {
  if (ExperienceControl* c = ControlOn(scientistManager.get(), *this)) c->TrackingLost();
  if (SceneObject* m = managerController.get()) {
    if (auto* mc = m->GetComponent<managerControl>())
      mc->TargetLost();
    else
      Log::Warning(Cat("'", ObjectName(), "': object '", m->name(), "' has no managerControl"));
  }
}

void animationControl::OnFocus(bool focused) {
  Log::Info(Cat("Focus ", focused));
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
}

void TrackingEvents::OnCreate() {
  ExtendedTrackableEventHandler* h = GetComponentInParent<ExtendedTrackableEventHandler>(/*includeInactive=*/true);
  if (!h) h = GetComponentInChildren<ExtendedTrackableEventHandler>(/*includeInactive=*/true);
  handler_ = h;
  if (!h) {
    Log::Warning(Cat("TrackingEvents on '", ObjectName(), "' belongs to no page: its calls never run"));
    return;
  }
  // The callbacks hold a Ref and test it on each call, so a call that arrives after this component
  // is gone does nothing.
  Ref<TrackingEvents> self(this);
  foundSubscription_ = h->TrackingFound.Subscribe([self] {
    if (auto* e = self.get()) e->onTrackingFound.Invoke();
  });
  lostSubscription_ = h->TrackingLost.Subscribe([self] {
    if (auto* e = self.get()) e->onTrackingLost.Invoke();
  });
}

void TrackingEvents::OnDestroy() {
  // The handler is empty when no page was found at creation, and then there is nothing to
  // unsubscribe.
  if (auto* h = handler_.get()) {
    h->TrackingFound.Unsubscribe(foundSubscription_);
    h->TrackingLost.Unsubscribe(lostSubscription_);
  }
}

}  // namespace bookar
