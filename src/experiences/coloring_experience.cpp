/*
 * Grows a model out of a page and textures it with a camera's picture of that page. The camera is
 * on only for the capture: a click starts the grow-in and GetImage, which enables the camera,
 * waits for the frame to be drawn, gives the camera's target texture to the model and disables the
 * camera. Losing the target stops both midway and restores the authored scale.
 */
#include "experiences/coloring_experience.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/tween.h"

namespace bookar {

// ---- ColoringExperience -----------------------------------------------------------

void ColoringExperience::OnStart() {
  if (InteractiveColoringPage* p = coloringPage.get()) p->pageManager = this;
}

void ColoringExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  if (InteractiveColoringPage* p = coloringPage.get()) p->gameObject().SetActive(true);
}

void ColoringExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  if (InteractiveColoringPage* p = coloringPage.get()) p->gameObject().SetActive(false);
}

void ColoringExperience::TargetLostBehavior() {
  TurnOffExperience();
  if (InteractiveColoringPage* p = coloringPage.get()) p->TargetLost();
}

// ---- InteractiveColoringPage ------------------------------------------------------

void InteractiveColoringPage::OnCreate() {
  pageExperience = GetComponentInParent<ColoringExperience>(true);
  if (Camera* c = renderCamera.get()) c->SetEnabled(false);
  if (SceneObject* t = targetObject.get()) {
    targetRenderer = t->GetComponent<Renderer>();
    // Falls back to a renderer on a child, inactive ones included, since the model may be hidden
    // at this point.
    if (!targetRenderer) targetRenderer = t->GetComponentInChildren<Renderer>(true);
    // Read before a grow-in can touch the scale; the tween and TargetLost both return to it.
    authoredScale_ = t->transform().localScale();
  }
  outline_ = gameObject().FirstChild();
}

void InteractiveColoringPage::HoveringBehavior() {
  if (IsTriggered()) ToggleReticle(false);
}

void InteractiveColoringPage::EndHoveringBehavior() {
  ToggleReticle(true);
  ForgetLastClicked();
}

void InteractiveColoringPage::ClickedBehavior() {
  if (SceneObject* o = outline_.get()) o->SetActive(false);
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(kDeploySound);
  if (SceneObject* t = targetObject.get()) {
    // From nothing to the authored scale, whatever a cut-short grow-in left.
    Engine::Get().tweens().Cancel(t);
    t->transform().SetLocalScale({0, 0, 0});
    Engine::Get().tweens().Scale(*t, authoredScale_, kGrowTime).SetEase(Ease::EaseOutBack);
    // Activated after the scale is zero, so the model does not flash up at full size.
    t->SetActive(true);
  }
  SetIsTriggered(true);
  ToggleReticle(false);
  StartRoutine(GetImage());
}

Routine InteractiveColoringPage::GetImage() {
  if (Camera* c = renderCamera.get()) c->SetEnabled(true);
  // After this frame's render: the camera has drawn the page once.
  co_await WaitForEndOfFrame();
  // Fetched again, because the camera may have gone during the wait.
  Camera* c = renderCamera.get();
  if (!c) co_return;
  if (Renderer* r = targetRenderer.get()) r->material()->SetMainTexture(c->targetTexture);
  c->SetEnabled(false);
}

// Only swaps model and outline; a grow-in or capture in progress carries on, unlike in TargetLost.
void InteractiveColoringPage::TurnOffTarget() {
  if (SceneObject* t = targetObject.get()) t->SetActive(false);
  if (SceneObject* o = outline_.get()) o->SetActive(true);
}

void InteractiveColoringPage::TargetLost() {
  StopAllRoutines();
  // An abandoned capture leaves no camera drawing every frame.
  if (Camera* c = renderCamera.get()) c->SetEnabled(false);
  SetIsTriggered(false);
  gameObject().SetActive(false);
  if (SceneObject* t = targetObject.get()) {
    // Cancelled before the scale is written, or the tween's next step would overwrite it.
    Engine::Get().tweens().Cancel(t);
    t->transform().SetLocalScale(authoredScale_);
    t->SetActive(false);
  }
  if (SceneObject* o = outline_.get()) o->SetActive(true);
}

}  // namespace bookar
