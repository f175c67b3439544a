#pragma once
// A colouring page comes alive: the page's button grows a 3D model out of
// the page, textured with what a capture camera sees of the coloured-in
// page at the moment of the click.
#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "platform/routine.h"
#include "platform/services/rendering.h"

namespace bookar {

class InteractiveColoringPage;

class ColoringExperience : public PageExperience {
 public:
  Ref<InteractiveColoringPage> coloringPage;

 protected:
  void OnStart() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override { TurnOffExperience(); }
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
};

class InteractiveColoringPage : public InteractiveItem {
 public:
  static inline const std::string kDeploySound = "whistling-deploy-woosh";
  static constexpr float kGrowTime = 3;

  Ref<Camera> renderCamera;
  Ref<SceneObject> targetObject;
  Ref<ColoringExperience> pageManager;
  Ref<Renderer> targetRenderer;

  SceneObject* outline() const { return outline_.get(); }
  // The model's scale as authored: every grow-in ends there.
  const Vector3& authoredScale() const { return authoredScale_; }

  void TurnOffTarget();
  void TargetLost() override;

 protected:
  void OnCreate() override;
  void HoveringBehavior() override;
  void EndHoveringBehavior() override;
  void ClickedBehavior() override;

 private:
  Routine GetImage();
  Ref<SceneObject> outline_;
  Vector3 authoredScale_{1, 1, 1};
};

}  // namespace bookar
