/*
 * Turns gaze clicks into experience and button state. A trigger's click starts the experience
 * above it; a button's click first asks its group to turn off whatever is playing, then marks
 * itself as playing. Groups collect their buttons in OnCreate and hand themselves to them in
 * OnStart, so a click can reach the group only after that.
 */
#include "ar/trigger_button.h"

#include "ar/item_group.h"

namespace bookar {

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

void ButtonExperience::OnCreate() { buttonArray = CollectItems<InteractiveButton>(*this); }

void ButtonExperience::OnStart() {
  // Sets buttonExperience, the link a click uses; the pageExperience a button finds in its own
  // OnCreate is separate.
  ForEachItem(buttonArray, [this](InteractiveButton& b) { b.SetButtonControl(this); });
}

void ButtonExperience::TurnOffCurrentButton() {
  ForEachItem(buttonArray, [](InteractiveButton& b) {
    if (b.buttonPlaying()) b.TurnOffButton();
  });
}

void ButtonExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  SetItemsActive(buttonArray, true);
}

void ButtonExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  // Buttons are turned off before they are deactivated, so none comes back still marked as
  // playing.
  TurnOffCurrentButton();
  SetItemsActive(buttonArray, false);
}

void ButtonExperience::TargetLostBehavior() {
  ToggleReticle(false);
  ForEachItem(buttonArray, [](InteractiveButton& b) { b.TargetLost(); });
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
  // This must come before buttonPlaying_ is set, or the group would find this button playing and
  // turn it off again.
  if (ButtonExperience* e = buttonExperience.get()) e->TurnOffCurrentButton();
  SetIsTriggered(true);
  buttonPlaying_ = true;
  ToggleReticle(false);
}

void InteractiveButton::TurnOffButton() {
  SetIsTriggered(false);
  buttonPlaying_ = false;
  // Ends routines the button started, so they do not run on after it is off.
  StopAllRoutines();
}

void InteractiveButton::TargetLost() {
  TurnOffButton();
  gameObject().SetActive(false);
}

}  // namespace bookar
