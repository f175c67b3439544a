#pragma once
// The Earth pages: the topography timeline with its sounds, and the globe's
// environment that pops up (nature at once, animals one after another).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ar/experience_control.h"

namespace bookar {

class PlayableDirector;

class TopographyExperience : public PageExperience {
 public:
  std::string ambiance;
  std::string ding;
  float changeTime = 1;
  Ref<PlayableDirector> experience;

  // Called by the timeline's event clips.
  void PlayAmbiance();
  void Ding(float pitch);
  void ChangeAmbianceVolume(float volume);
  void VolumeOverTime(float volume, const std::string& audioName);

 protected:
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override;
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;

 private:
  void Hide(bool pauseTimeline);
  std::int64_t volumeTween_ = 0;
};

// Grow-ins target the scale each child was authored at (taken when the
// component is created), so showing again during a grow-in, or a loss in the
// middle of one, never leaves an object shrunk.
class GlobeEnvironmentPopup : public Component {
 public:
  Ref<SceneObject> natureParent;
  Ref<SceneObject> animalParent;
  float animalDelayTime = 1;

  void ShowNature();
  void ShowAnimals();
  void ScaleObject(SceneObject* target);
  void TrackingLost();
  void TrackingFound() {}

 protected:
  void OnCreate() override;

 private:
  Routine ShowAnimalsCoroutine();
  Vector3 AuthoredScale(SceneObject& o) const;
  void HideChildren(SceneObject* parent);
  std::vector<std::pair<Ref<SceneObject>, Vector3>> authored_;
  RoutineHandle animals_;
};

}  // namespace bookar
