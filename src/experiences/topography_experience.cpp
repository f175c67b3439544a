/*
 * Runs a timeline page with its sounds, and a globe whose nature and animals grow into view.
 * Switching the page off and losing the target both go through Hide, which silences audio, stops
 * scheduled routines and hides the models; they differ in whether the timeline stops or pauses.
 * The globe records its children's scales at creation, and showing and hiding both rely on that
 * record. Nature appears in one go, while the animals come from a routine that a tracking loss
 * must stop.
 */
#include "experiences/topography_experience.h"

#include "platform/engine.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/timeline.h"
#include "platform/tween.h"

namespace bookar {

// ---- TopographyExperience ------------------------------------------------------------

void TopographyExperience::PlayAmbiance() {
  IAudioManager* audio = Service<IAudioManager>();
  // An event that fires again while the sound is playing leaves it alone instead of starting it
  // over.
  if (audio && !audio->IsPlaying(ambiance)) audio->Play(ambiance);
}

void TopographyExperience::Ding(float pitch) {
  IAudioManager* audio = Service<IAudioManager>();
  if (!audio) return;
  if (auto sound = audio->Play(ding)) sound->SetPitch(pitch);
}

void TopographyExperience::ChangeAmbianceVolume(float volume) { VolumeOverTime(volume, ambiance); }

void TopographyExperience::VolumeOverTime(float volume, const std::string& audioName) {
  IAudioManager* audio = Service<IAudioManager>();
  if (!audio) return;
  auto& tweens = Engine::Get().tweens();
  if (volumeTween_) tweens.Cancel(volumeTween_);  // a newer change wins over one still running
  // Copied because audioName is a reference and the tween's callback runs long after this call has
  // returned.
  std::string name = audioName;
  // Starts from the current volume, so a change that replaces a running one continues without a
  // jump: cancelled at 0.6 on the way to 1, a new change to 0.2 runs from 0.6 to 0.2 over
  // changeTime. The id is stored so the next change can cancel this one.
  volumeTween_ = tweens
                     .Value(this, audio->GetVolume(name), volume, changeTime,
                            [name](float v) {
                              if (IAudioManager* a = Service<IAudioManager>()) a->SetVolume(name, v);
                            })
                     .id();
}

void TopographyExperience::TurnOnExperienceBehavior() {
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(true);
  if (PlayableDirector* d = experience.get()) d->Play();  // resumes when paused
}

void TopographyExperience::Hide(bool pauseTimeline) {
  // Stops routines across the whole scheduler, not just those of this page.
  RoutineScheduler::StopAll();
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  // After a pause, the Play call in TurnOnExperienceBehavior picks the timeline up where it was,
  // so a brief target loss does not lose the place.
  if (PlayableDirector* d = experience.get()) {
    if (pauseTimeline)
      d->Pause();
    else
      d->Stop();
  }
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(false);
}

void TopographyExperience::TurnOffExperienceBehavior() { Hide(/*pauseTimeline=*/false); }

// Goes through the switch-off with Stop and not Pause, so the timeline is not merely resumed.
void TopographyExperience::ResetExperienceBehavior() {
  TurnOffExperienceBehavior();
  TurnOnExperienceBehavior();
}

void TopographyExperience::TargetLostBehavior() { Hide(/*pauseTimeline=*/true); }

// ---- GlobeEnvironmentPopup --------------------------------------------------------------

void GlobeEnvironmentPopup::OnCreate() {
  authored_.clear();
  for (SceneObject* parent : {natureParent.get(), animalParent.get()})
    if (parent)
      for (auto& c : parent->children()) authored_.emplace_back(c.get(), c->transform().localScale());
}

// Compares by object address through the recorded list, which is short enough for a plain search.
// Entries whose object is gone give null and never match.
Vector3 GlobeEnvironmentPopup::AuthoredScale(SceneObject& o) const {
  for (auto& [ref, scale] : authored_)
    if (ref.get() == &o) return scale;
  return o.transform().localScale();  // added after creation: its scale now
}

void GlobeEnvironmentPopup::ScaleObject(SceneObject* target) {
  if (!target) return;
  // Read before the scale is set to zero: for an object not in the record, AuthoredScale returns
  // its present scale, which would then be zero and the object would never grow.
  Vector3 to = AuthoredScale(*target);
  auto& tweens = Engine::Get().tweens();
  // An older tween on the same object would keep writing its scale alongside the new one.
  tweens.Cancel(target);
  target->transform().SetLocalScale({0, 0, 0});
  tweens.Scale(*target, to, 1).SetEase(Ease::EaseOutBack);
}

void GlobeEnvironmentPopup::ShowNature() {
  if (SceneObject* n = natureParent.get()) {
    auto& children = n->children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      SceneObject* c = children[i].get();
      c->SetActive(true);
      ScaleObject(c);
    }
  }
  // Sounds once for the whole group, whereas the animals each get their own.
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play("Pop");
}

void GlobeEnvironmentPopup::ShowAnimals() {
  // Without this, two sequences would walk the same children and restart each other's grow-ins.
  if (animals_.IsRunning()) StopRoutine(animals_);  // one sequence at a time
  animals_ = StartRoutine(ShowAnimalsCoroutine());
}

Routine GlobeEnvironmentPopup::ShowAnimalsCoroutine() {
  // The wait comes before each animal, the first included: with animalDelayTime at 1 and three
  // children, they appear after 1, 2 and 3 seconds.
  for (std::size_t i = 0;; ++i) {
    SceneObject* parent = animalParent.get();
    if (!parent || i >= parent->children().size()) co_return;
    co_await WaitForSeconds(animalDelayTime);
    // Parent and child count are checked again, since either may have changed during the wait.
    parent = animalParent.get();
    if (!parent || i >= parent->children().size()) co_return;
    SceneObject* animal = parent->children()[i].get();
    animal->SetActive(true);
    ScaleObject(animal);
    if (IAudioManager* audio = Service<IAudioManager>()) audio->Play("Pop");
  }
}

void GlobeEnvironmentPopup::HideChildren(SceneObject* parent) {
  if (!parent) return;
  auto& tweens = Engine::Get().tweens();
  for (auto& c : parent->children()) {
    c->SetActive(false);
    tweens.Cancel(c.get());  // a grow-in cut short leaves its authored size behind, not a shrunk one
    // Has to follow the cancel, so that no running tween overwrites the restored scale.
    c->transform().SetLocalScale(AuthoredScale(*c));
  }
}

void GlobeEnvironmentPopup::TrackingLost() {
  HideChildren(natureParent.get());
  HideChildren(animalParent.get());
  // Ends an animal sequence still in progress, which would otherwise go on revealing animals after
  // the loss.
  StopAllRoutines();
  animals_ = {};
}

}  // namespace bookar
