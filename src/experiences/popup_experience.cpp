/*
 * Drives two kinds of gaze button. A pop-up button shows its pivot and tweens it to an angle; it
 * stays open until a turn-off or a lost target folds it through ResetState. The science experience
 * forwards its events to one button among its children, which moves the professor to an anchor and
 * plays a timeline. Director and timeline are held by the experience and passed down in OnCreate,
 * so they must be set by then.
 */
#include "experiences/popup_experience.h"

#include "ar/item_group.h"
#include "platform/engine.h"
#include "platform/services/timeline.h"
#include "platform/tween.h"

namespace bookar {

// ---- PopupExperience ------------------------------------------------------------

void PopupExperience::OnCreate() { interactivePopups = CollectItems<InteractivePopup>(*this); }

void PopupExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  SetItemsActive(interactivePopups, true);
}

void PopupExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  // ResetState deactivates the button as well, so the items need no separate switch-off.
  ForEachItem(interactivePopups, [](InteractivePopup& p) { p.ResetState(); });
}

void PopupExperience::TargetLostBehavior() {
  ToggleReticle(false);
  ForEachItem(interactivePopups, [](InteractivePopup& p) { p.TargetLost(); });
}

// ---- InteractivePopup -------------------------------------------------------------

void InteractivePopup::OnCreate() {
  pageExperience = GetComponentInParent<PopupExperience>(true);
  if (SceneObject* p = pivot.get()) p->SetActive(false);
}

void InteractivePopup::ClickedBehavior() {
  SceneObject* p = pivot.get();
  if (!p) return;
  p->SetActive(true);
  auto& tweens = Engine::Get().tweens();
  tweens.Cancel(p);  // a second click unfolds to the same angles again, not two tweens at once
  tweens.RotateLocal(*p, targetRotation, popupAnimationTime).SetEase(Ease::EaseOutBack);
}

void InteractivePopup::ResetState() {
  gameObject().SetActive(false);
  if (SceneObject* p = pivot.get()) {
    Engine::Get().tweens().Cancel(p);  // an unfold still running would reopen the folded panel
    p->SetActive(false);
    // Identity is the folded pose, so the next click unfolds from zero angles again.
    p->transform().SetLocalRotation(math::Identity());
  }
}

// ---- ScienceExperience --------------------------------------------------------------

void ScienceExperience::OnCreate() {
  // Searches inactive children too, since the button may be hidden when the experience is created.
  sciencePopup = GetComponentInChildren<InteractiveSciencePopup>(/*includeInactive=*/true);
  if (auto* s = sciencePopup.get()) s->InitPlayableAssets(playableDirector.get(), scienceTimeline);
}

void ScienceExperience::TurnOnExperienceBehavior() {
  if (auto* s = sciencePopup.get()) s->gameObject().SetActive(true);
}

void ScienceExperience::TurnOffExperienceBehavior() {
  if (auto* s = sciencePopup.get()) s->gameObject().SetActive(false);
}

void ScienceExperience::ResetExperienceBehavior() {
  if (auto* s = sciencePopup.get()) s->ResetExperience();
}

void ScienceExperience::TargetFoundBehavior() {
  if (auto* s = sciencePopup.get()) s->TargetFound();
}

void ScienceExperience::TargetLostBehavior() {
  if (auto* s = sciencePopup.get()) s->TargetLost();
}

// ---- InteractiveSciencePopup ----------------------------------------------------------

void InteractiveSciencePopup::OnCreate() {
  pageExperience = GetComponentInParent<ScienceExperience>(true);
  // A world position, read before a click can move the professor; ResetToOrigin writes it back.
  if (SceneObject* p = professor.get()) professorPositionOrig = p->transform().position();
}

void InteractiveSciencePopup::InitPlayableAssets(PlayableDirector* director,
                                                 std::shared_ptr<const TimelineAsset> asset) {
  playableDirector = director;
  playableAsset = std::move(asset);
}

void InteractiveSciencePopup::MoveToAnchor() {
  SceneObject* p = professor.get();
  SceneObject* a = professorAnchor.get();
  // Without an anchor the professor stays where it is, and a click still plays the timeline.
  if (p && a) p->transform().SetPosition(a->transform().position());
}

void InteractiveSciencePopup::ResetToOrigin() {
  if (SceneObject* p = professor.get()) p->transform().SetPosition(professorPositionOrig);
}

// Leaves the professor's position alone; moving it back is the job of ResetToOrigin, which a lost
// target calls.
void InteractiveSciencePopup::ResetExperience() {
  if (PlayableDirector* d = playableDirector.get()) d->Stop();
  if (SceneObject* p = professor.get()) p->SetActive(false);
}

void InteractiveSciencePopup::ClickedBehavior() {
  // Moved before Play, so the timeline starts with the professor already at the anchor.
  MoveToAnchor();
  if (PlayableDirector* d = playableDirector.get()) d->Play(playableAsset);
  ToggleReticle(false);
}

}  // namespace bookar
