#include "ar/trigger_button.h"

namespace bookar {

namespace {
void ForgetLastClicked() {
  if (GazeReticle* r = GazeReticle::instance()) r->previousGazeInteraction = nullptr;
}
}  // namespace

// ---- InteractiveExperienceTrigger ------------------------------------------------

void InteractiveExperienceTrigger::OnCreate() { pageExperience = GetComponentInParent<PageExperience>(true); }

void InteractiveExperienceTrigger::HoveringBehavior() {
  if (IsTriggered()) ToggleReticle(false);
}

void InteractiveExperienceTrigger::EndHoveringBehavior() { ToggleReticle(true); }

void InteractiveExperienceTrigger::ClickedBehavior() {
  SetIsTriggered(true);
  ToggleReticle(false);
  if (PageExperience* e = pageExperience.get()) e->TurnOnExperience();
}

// ---- ButtonExperience ----------------------------------------------------------------

void ButtonExperience::OnCreate() {
  buttonArray.clear();
  for (auto* b : GetComponentsInChildren<InteractiveButton>(/*includeInactive=*/true)) buttonArray.emplace_back(b);
}

void ButtonExperience::OnStart() {
  for (auto& b : buttonArray)
    if (auto* button = b.get()) button->SetButtonControl(this);
}

void ButtonExperience::TurnOffCurrentButton() {
  for (auto& b : buttonArray)
    if (auto* button = b.get(); button && button->buttonPlaying()) button->TurnOffButton();
}

void ButtonExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  for (auto& b : buttonArray)
    if (auto* button = b.get()) button->gameObject().SetActive(true);
}

void ButtonExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  TurnOffCurrentButton();
  for (auto& b : buttonArray)
    if (auto* button = b.get()) button->gameObject().SetActive(false);
}

void ButtonExperience::TargetLostBehavior() {
  ToggleReticle(false);
  for (auto& b : buttonArray)
    if (auto* button = b.get()) button->TargetLost();
}

// ---- InteractiveButton ----------------------------------------------------------------

void InteractiveButton::OnCreate() { pageExperience = GetComponentInParent<ButtonExperience>(true); }

void InteractiveButton::HoveringBehavior() {
  if (buttonPlaying_) ToggleReticle(false);
}

void InteractiveButton::EndHoveringBehavior() {
  ToggleReticle(true);
  if (!buttonPlaying_) ForgetLastClicked();
}

void InteractiveButton::ClickedBehavior() {
  if (buttonPlaying_) return;
  if (ButtonExperience* e = buttonExperience.get()) e->TurnOffCurrentButton();
  SetIsTriggered(true);
  buttonPlaying_ = true;
  ToggleReticle(false);
}

void InteractiveButton::TurnOffButton() {
  SetIsTriggered(false);
  buttonPlaying_ = false;
  StopAllRoutines();
}

void InteractiveButton::TargetLost() {
  TurnOffButton();
  gameObject().SetActive(false);
}

}  // namespace bookar
