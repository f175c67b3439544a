/*
 * Takes a page through its life as its image target comes and goes. ExperienceControl listens to
 * the found and lost events of the handler below it and passes the outcome to its
 * PageExperienceCollection. A find either starts the intro and leaves the experiences off until it
 * ends, or, once the intro has been played, turns them on at once. The static currentController is
 * shared by the controls of all pages and decides on a find whose intro counts as played.
 */
#include "ar/experience_control.h"

#include "ar/gaze.h"
#include "ar/image_target_manager.h"
#include "ar/shared_page_objects.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/timeline.h"
#include "vr/stereo_vr_helper.h"

namespace bookar {

// ---- PageExperience ----------------------------------------------------------

void PageExperience::Init(PageExperienceCollection* c) {
  // The first collection keeps the experience; a later Init logs an error and changes nothing.
  if (collection_) {
    Log::Error("ERROR: This PageExperience is already part of a collection.");
    return;
  }
  collection_ = c;
}

void PageExperience::IntroComplete() {
  if (enableOnIntroComplete) TurnOnExperienceBehavior();
}

// ---- PageExperienceCollection ---------------------------------------------------

PageExperienceCollection::PageExperienceCollection(std::vector<PageExperience*> list) {
  for (auto* e : list) pageExperiences_.emplace_back(e);
  for (auto* e : list) e->Init(this);
}

// Each fan-out skips experiences destroyed meanwhile.
void PageExperienceCollection::IntroComplete() {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get(); e && e->enableOnIntroComplete) e->TurnOnExperienceBehavior();
}

void PageExperienceCollection::TurnOnExperiences() {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get()) {
      e->TurnOnExperienceBehavior();
      Log::Info("Turning on " + e->ObjectName());
    }
}

void PageExperienceCollection::TurnOffExperiences() {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get()) e->TurnOffExperienceBehavior();
}

void PageExperienceCollection::TargetFound() {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get()) e->TargetFoundBehavior();
}

void PageExperienceCollection::TargetLost() {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get()) e->TargetLostBehavior();
}

void PageExperienceCollection::ResetAll() {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get()) e->ResetExperienceBehavior();
}

// InteractiveItem::Clicked calls this so that a click on one experience puts its siblings back
// first. With a null argument every living experience is reset.
void PageExperienceCollection::ResetAllExceptThis(PageExperience* experience) {
  for (auto& r : pageExperiences_)
    if (auto* e = r.get(); e && e != experience) e->ResetExperienceBehavior();
}

// ---- ExperienceControl ------------------------------------------------------------

void ExperienceControl::OnCreate() {
  trackableHandler = GetComponentInChildren<ExtendedTrackableEventHandler>(/*includeInactive=*/true);
  if (auto* h = trackableHandler.get()) {
    // The callbacks hold a reference that turns empty with the control, so an event raised after
    // its destruction does nothing.
    Ref<ExperienceControl> self(this);
    foundSubscription_ = h->TrackingFound.Subscribe([self] {
      if (auto* c = self.get()) c->TrackingFound();
    });
    lostSubscription_ = h->TrackingLost.Subscribe([self] {
      if (auto* c = self.get()) c->TrackingLost();
    });
    imageTarget = &h->transform();
  }
  pageExperienceCollection = std::make_unique<PageExperienceCollection>(GetComponents<PageExperience>());
}

void ExperienceControl::OnDestroy() {
  // The handler may be destroyed before the control; its events are then gone and nothing is left
  // to unsubscribe.
  if (auto* h = trackableHandler.get()) {
    h->TrackingFound.Unsubscribe(foundSubscription_);
    h->TrackingLost.Unsubscribe(lostSubscription_);
  }
}

void ExperienceControl::ClearController() { currentController = ControllerRecord{}; }

void ExperienceControl::TrackingFound() {
  if (StereoVRHelper::transitioning) return;
  // Finding the same control again skips this block and keeps its introPlayed_. Otherwise, a
  // living earlier control loses its flag: after finds of pages 3, 5 and 3, the intro of page 3
  // starts anew. If the earlier control was destroyed and had this page's number, the flag is set
  // here instead.
  if (!(currentController.control == this)) {
    if (auto* live = currentController.control.get()) {
      live->introPlayed_ = false;
    } else if (currentController.HoldsDestroyed() && currentController.experienceNumber == experienceNumber) {
      introPlayed_ = true;  // the same page, back in a freshly loaded AR scene
    }
    currentController.control = this;
    currentController.experienceNumber = experienceNumber;
    currentController.set = true;
  }
  ToggleReticle(false);
  if (ParticleManager* p = ParticleManager::Instance.get())
    if (Transform* t = imageTarget.get()) p->ConnectToExperience(*t);
  if (ARBackButtonAnchor* a = ARBackButtonAnchor::Instance.get()) a->ConnectToExperience(*this);
  if (introPlayed_) {
    if (usesReticle) ToggleReticle(true);
    pageExperienceCollection->TurnOnExperiences();
  } else {
    if (PlayableDirector* d = playableDirector.get()) {
      d->Play();
      directorCoroutine = StartRoutine(IntroComplete());
    }
    pageExperienceCollection->TurnOffExperiences();
  }
}

// Waits until the director stops playing or is destroyed, and only then marks the intro as played.
Routine ExperienceControl::IntroComplete() {
  co_await WaitWhile([this] {
    PlayableDirector* d = playableDirector.get();
    return d && d->state() == PlayState::Playing;
  });
  introPlayed_ = true;
  pageExperienceCollection->IntroComplete();
  if (usesReticle) ToggleReticle(true);
}

void ExperienceControl::TrackingLost() {
  if (PlayableDirector* d = playableDirector.get()) {
    // The waiting routine ends together with the director; left running, it would take the stopped
    // director for a finished intro and turn experiences on for a lost page.
    if (directorCoroutine) StopRoutine(directorCoroutine);
    d->Stop();
  }
  if (ParticleManager* p = ParticleManager::Instance.get()) p->DisconnectFromExperience();
  if (ARBackButtonAnchor* a = ARBackButtonAnchor::Instance.get()) a->DisconnectFromExperience();
  // Without this option a page found again goes straight to its experiences, unless another page
  // was found in between.
  if (resetExperienceOnTargetLost) introPlayed_ = false;
  ToggleReticle(false);
  pageExperienceCollection->TargetLost();
}

}  // namespace bookar
