/*
 * Declares the gaze trigger and the button group with its buttons. The group and its buttons refer
 * to each other through Ref, so either side can find the other gone. Selection lives in the
 * buttons, each with its own playing flag, and the group finds the active one by asking them all.
 */
#pragma once
// Generic page content on the framework: a gaze trigger that switches its
// own experience on, and groups of buttons with one selected at a time.
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"

namespace bookar {

class InteractiveExperienceTrigger : public InteractiveItem {
 public:
  void TargetLost() override { gameObject().SetActive(false); }

 protected:
  void OnCreate() override;
  void HoveringBehavior() override;
  void EndHoveringBehavior() override;
  void ClickedBehavior() override;
};

class InteractiveButton;

class ButtonExperience : public PageExperience {
 public:
  // Filled once in OnCreate; buttons added below the group later are not in it.
  std::vector<Ref<InteractiveButton>> buttonArray;
  void TurnOffCurrentButton();

 protected:
  void OnCreate() override;
  void OnStart() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override { TurnOffCurrentButton(); }
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
};

class InteractiveButton : public InteractiveItem {
 public:
  // Empty until the group's OnStart; a click before then still selects the button but turns no
  // other off.
  Ref<ButtonExperience> buttonExperience;
  bool buttonPlaying() const { return buttonPlaying_; }

  void SetButtonControl(ButtonExperience* buttonControl) { buttonExperience = buttonControl; }
  void TurnOffButton();
  void TargetLost() override;

 protected:
  void OnCreate() override;
  void HoveringBehavior() override;
  void EndHoveringBehavior() override;
  void ClickedBehavior() override;

 private:
  bool buttonPlaying_ = false;
};

}  // namespace bookar
