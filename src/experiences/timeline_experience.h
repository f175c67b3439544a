/*
 * Declares two kinds of page experience, the clickable item that feeds one of them, and a
 * component driven by named operations. A click goes from InteractiveTimeline to
 * TimelineExperience::PlayTimeline, whose routine resets the page at the end and then runs
 * OnComplete.
 */
#pragma once
// Page timelines: buttons that play a timeline on the page's director, the
// intro experience that hides what the intro showed, and the helper whose
// operations timeline event clips call.
#include <functional>
#include <memory>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "platform/assets.h"

namespace bookar {

class PlayableDirector;
class ParticleSystem;
class UIImage;
class InteractiveTimeline;

class TimelineExperience : public PageExperience {
 public:
  Ref<PlayableDirector> experienceDirector;
  std::vector<Ref<InteractiveTimeline>> interactiveTimelines;
  // Kept so that a target loss can stop the routine that waits for the timeline's end.
  RoutineHandle directorCoroutine;
  // Filled by PlayTimeline and emptied either when the routine takes it to run or when the target
  // is lost, so one stored callback runs at most once.
  std::function<void()> OnComplete;

  void PlayTimeline(std::shared_ptr<const TimelineAsset> timeline, std::function<void()> OnCompleteBehaviour);

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override;
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;

 private:
  Routine Completion();
};

class InteractiveTimeline : public InteractiveItem {
 public:
  std::shared_ptr<const TimelineAsset> timeline;
  // The first child of the button's object, or null when OnCreate found none.
  SceneObject* outline() const { return outline_.get(); }

 protected:
  void OnCreate() override;
  void HoveringBehavior() override {}
  void EndHoveringBehavior() override {}
  void ClickedBehavior() override;

 private:
  Ref<SceneObject> outline_;
};

class IntroExperience : public PageExperience {
 protected:
  void TurnOnExperienceBehavior() override {}
  void TurnOffExperienceBehavior() override {}
  void ResetExperienceBehavior() override {}
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;

 private:
  static Routine HideAgain(std::vector<Ref<Transform>> models);
};

class TimelineEventHelper : public Component {
 public:
  // Means the object's own scale only once initialized is true; until then it is a placeholder of
  // one. initialColor and colorInitialized work the same way.
  Vector3 initialScale{1, 1, 1};
  Color initialColor = Color::White();
  Ref<ParticleSystem> particles;
  Ref<UIImage> image;
  bool initialized = false;
  bool colorInitialized = false;

  void StartParticleSystem();
  void StopParticleSystem();
  void ResetAndPlayParticleSystem();
  void ScaleObjectIn(float time);
  void ScaleObjectOut(float time);
  void FadeImageIn(float time);
  void FadeImageOut(float time);

 private:
  ParticleSystem* Particles();
  UIImage* FindImage();
  void CaptureScale();
  void CaptureColor();
};

}  // namespace bookar
