#pragma once
// Model buttons over a page: a click grows in (or fades in) the button's
// model, optionally spins it, and plays its narration; one at a time.
#include <string>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"

namespace bookar {

class InteractiveModel;

class ModelExperience : public PageExperience {
 public:
  std::vector<Ref<InteractiveModel>> modelArray;

  void TurnOffCurrentModel();
  void ManageModelParticles(bool particleState);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override { TurnOffCurrentModel(); }
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
};

class InteractiveModel : public InteractiveItem {
 public:
  Ref<SceneObject> model;
  bool spin = false;
  float secondsPerRevolution = 2;
  float scaleInTime = 0.5f;
  std::string audioID;
  Vector3 scale{1, 1, 1};
  Ref<ModelExperience> modelExperience;
  bool fade = false;

  bool modelPlaying() const { return modelPlaying_; }
  SceneObject* outline() const { return outline_.get(); }

  void SetModelControl(ModelExperience* modelControl) { modelExperience = modelControl; }
  void TurnOffModel();
  void TargetLost() override;

 protected:
  void OnCreate() override;
  void HoveringBehavior() override;
  void EndHoveringBehavior() override;
  void ClickedBehavior() override;

 private:
  Routine PlayModel();
  Routine RotateModel();
  bool modelPlaying_ = false;
  bool modelIn_ = false;  // the grow-in or fade-in has finished
  Ref<SceneObject> outline_;
};

}  // namespace bookar
