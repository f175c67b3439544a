#pragma once
// Pop-up panels that unfold like the pages of a pop-up book, and the science
// pop-up that moves a presenter to an anchor and plays a timeline.
#include <memory>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "platform/assets.h"

namespace bookar {

class InteractivePopup;
class InteractiveSciencePopup;
class PlayableDirector;

class PopupExperience : public PageExperience {
 public:
  std::vector<Ref<InteractivePopup>> interactivePopups;

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override {}  // open pop-ups stay open
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
};

class InteractivePopup : public InteractiveItem {
 public:
  Ref<SceneObject> pivot;
  Vector3 targetRotation{0, 0, 0};
  float popupAnimationTime = 0.5f;

  // Folds and hides the panel (cancelling an unfold in progress) and hides the button.
  void ResetState();
  void TargetLost() override { ResetState(); }

 protected:
  void OnCreate() override;
  void HoveringBehavior() override {}
  void EndHoveringBehavior() override { ToggleReticle(true); }
  void ClickedBehavior() override;
};

class ScienceExperience : public PageExperience {
 public:
  Ref<PlayableDirector> playableDirector;
  std::shared_ptr<const TimelineAsset> scienceTimeline;
  Ref<InteractiveSciencePopup> sciencePopup;

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override;
  void TargetFoundBehavior() override;
  void TargetLostBehavior() override;
};

class InteractiveSciencePopup : public InteractiveItem {
 public:
  Ref<PlayableDirector> playableDirector;
  std::shared_ptr<const TimelineAsset> playableAsset;
  Ref<SceneObject> professor;
  Ref<SceneObject> professorAnchor;
  Vector3 professorPositionOrig{0, 0, 0};

  void InitPlayableAssets(PlayableDirector* director, std::shared_ptr<const TimelineAsset> asset);
  void MoveToAnchor();
  void ResetToOrigin();
  void ResetExperience();
  void TargetLost() override { ResetToOrigin(); }

 protected:
  void OnCreate() override;
  void HoveringBehavior() override {}
  void EndHoveringBehavior() override {}
  void ClickedBehavior() override;
};

// A marker the lab pages carry; it does nothing.
class LabExperience : public Component {};

}  // namespace bookar
