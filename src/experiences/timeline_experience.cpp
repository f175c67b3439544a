/*
 * Plays page timelines from clicked buttons, hides the intro's models after a loss, and animates
 * single objects on behalf of timeline events. A click turns off the page experiences on the
 * owning object, hands the asset to PlayTimeline with a callback that turns them on again, and
 * leaves Completion to watch the director. When playback ends, Completion resets the page and then
 * runs the callback; a target loss stops that routine and drops the callback first. The event
 * helper works apart from this, remembering its object's first scale and colour so that repeated
 * animations return to them.
 */
#include "experiences/timeline_experience.h"

#include "platform/engine.h"
#include "platform/services/particles.h"
#include "platform/services/timeline.h"
#include "platform/services/ui.h"
#include "platform/tween.h"

namespace bookar {

// ---- TimelineExperience ------------------------------------------------------------

void TimelineExperience::OnCreate() {
  // Cleared first so a repeated call would not list a button twice. Inactive children are included
  // because buttons may be switched off at this moment and must still be found.
  interactiveTimelines.clear();
  for (auto* t : GetComponentsInChildren<InteractiveTimeline>(/*includeInactive=*/true))
    interactiveTimelines.emplace_back(t);
}

void TimelineExperience::PlayTimeline(std::shared_ptr<const TimelineAsset> timeline,
                                      std::function<void()> OnCompleteBehaviour) {
  // Stored before the routine starts, since Completion reads the member and not an argument.
  OnComplete = std::move(OnCompleteBehaviour);
  if (PlayableDirector* d = experienceDirector.get()) {
    d->Play(std::move(timeline));
  }
  // An engine routine of this component: a scheduler-wide stop leaves it running.
  directorCoroutine = StartRoutine(Completion());
}

Routine TimelineExperience::Completion() {
  // The director is fetched again on each check, so if it goes away the wait ends instead of
  // touching a dead object. With no director at all, the routine passes straight on and the
  // callback still runs a frame later.
  co_await WaitWhile([this] {
    PlayableDirector* d = experienceDirector.get();
    return d && d->state() == PlayState::Playing;
  });
  co_await NextFrame();
  ResetExperienceBehavior();
  if (OnComplete) {
    // The callback is moved out and the member emptied before the call, so a callback that starts
    // another timeline can store a new OnComplete without it being wiped afterwards.
    auto run = std::move(OnComplete);
    OnComplete = nullptr;
    run();
  }
}

void TimelineExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  for (auto& t : interactiveTimelines)
    if (auto* b = t.get()) b->gameObject().SetActive(true);
}

void TimelineExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(false);
  for (auto& t : interactiveTimelines)
    if (auto* b = t.get()) b->gameObject().SetActive(false);
}

// Detaches the finished asset, then goes off and on again. The result is not the same as before
// playing: TurnOn does not show the models, so they end hidden while the buttons are visible.
void TimelineExperience::ResetExperienceBehavior() {
  if (PlayableDirector* d = experienceDirector.get()) d->SetPlayableAsset(nullptr);
  TurnOffExperienceBehavior();
  TurnOnExperienceBehavior();
}

void TimelineExperience::TargetLostBehavior() {
  // The routine has to be stopped here, because clearing the asset ends playback and Completion
  // would otherwise take that for a normal finish and switch the buttons back on.
  if (directorCoroutine) {
    StopRoutine(directorCoroutine);
    directorCoroutine = {};
  }
  OnComplete = nullptr;  // the click's switch-on never runs after a loss
  if (PlayableDirector* d = experienceDirector.get()) d->SetPlayableAsset(nullptr);
  TurnOffExperienceBehavior();
}

// ---- InteractiveTimeline ------------------------------------------------------------

void InteractiveTimeline::OnCreate() {
  pageExperience = GetComponentInParent<TimelineExperience>(true);
  outline_ = gameObject().FirstChild();
}

void InteractiveTimeline::ClickedBehavior() {
  auto* experience = dynamic_cast<TimelineExperience*>(pageExperience.get());
  if (!experience) return;
  // A Ref and not a plain pointer, because the callback runs when the timeline ends and the object
  // may be gone by then.
  Ref<SceneObject> owner(&experience->gameObject());
  // Comes before PlayTimeline, so that the switch-off cannot undo what the new playback sets up.
  for (auto* e : owner->GetComponents<PageExperience>()) e->TurnOffExperience();
  experience->PlayTimeline(timeline, [owner] {
    if (SceneObject* o = owner.get())
      for (auto* e : o->GetComponents<PageExperience>()) e->TurnOnExperience();
  });
  if (GazeReticle* r = GazeReticle::instance()) r->Reset();
}

// ---- IntroExperience ------------------------------------------------------------------

void IntroExperience::TargetLostBehavior() {
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(false);
  // Hides the models a second time one frame later, which catches any that were shown again during
  // the current frame.
  RoutineScheduler::Run(HideAgain(models));
}

// Static and with the list taken by value: the coroutine keeps its own copy of the references, so
// it does not need the component to outlive the wait.
Routine IntroExperience::HideAgain(std::vector<Ref<Transform>> models) {
  co_await NextFrame();
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(false);
}

// ---- TimelineEventHelper ----------------------------------------------------------------

ParticleSystem* TimelineEventHelper::Particles() {
  // Looked up on first use and kept. If nothing is found, the next call searches again.
  if (!particles) particles = GetComponent<ParticleSystem>();
  return particles.get();
}

UIImage* TimelineEventHelper::FindImage() {
  if (!image) image = GetComponent<UIImage>();
  return image.get();
}

void TimelineEventHelper::CaptureScale() {
  // Runs once per helper. A second capture during a tween would store a shrunken scale, and later
  // grow-ins would stop there.
  if (initialized) return;
  initialScale = transform().localScale();
  initialized = true;
}

void TimelineEventHelper::CaptureColor() {
  if (colorInitialized) return;
  if (UIImage* i = FindImage()) {
    initialColor = i->color;
    // Set only when an image was found, so a helper whose image comes later can still capture its
    // colour.
    colorInitialized = true;
  }
}

void TimelineEventHelper::StartParticleSystem() {
  if (ParticleSystem* p = Particles()) p->Play(/*withChildren=*/true);
}

void TimelineEventHelper::StopParticleSystem() {
  if (ParticleSystem* p = Particles()) p->Stop(/*withChildren=*/true, ParticleStopBehavior::StopEmitting);
}

void TimelineEventHelper::ResetAndPlayParticleSystem() {
  if (ParticleSystem* p = Particles()) {
    p->SetTime(0);
    p->Play(/*withChildren=*/true);
  }
}

void TimelineEventHelper::ScaleObjectIn(float time) {
  // Must come before the scale is set to zero, or zero would be stored as the size to grow back
  // to.
  CaptureScale();
  transform().SetLocalScale({0, 0, 0});
  Engine::Get().tweens().Scale(gameObject(), initialScale, time).SetEase(Ease::EaseOutBack);
}

void TimelineEventHelper::ScaleObjectOut(float time) {
  CaptureScale();
  Engine::Get().tweens().Scale(gameObject(), {0, 0, 0}, time).SetEase(Ease::EaseInBack);
}

void TimelineEventHelper::FadeImageIn(float time) {
  CaptureColor();
  Ref<UIImage> img(FindImage());
  Engine::Get().tweens().Value(&gameObject(), Color(0, 0, 0, 0), initialColor, time, [img](Color c) {
    if (UIImage* i = img.get()) i->color = c;
  });
}

void TimelineEventHelper::FadeImageOut(float time) {
  CaptureColor();
  UIImage* i = FindImage();
  // Starts from the colour shown now, so fading out a half-faded image does not jump to full
  // colour first. Without an image the tween still runs but changes nothing.
  Color from = i ? i->color : Color(0, 0, 0, 0);
  Ref<UIImage> img(i);
  Engine::Get().tweens().Value(&gameObject(), from, Color(0, 0, 0, 0), time, [img](Color c) {
    if (UIImage* im = img.get()) im->color = c;
  });
}

}  // namespace bookar
