/*
 * Links the finding and losing of an image target to the content of its page. ExperienceControl
 * decides when something happens, PageExperienceCollection passes it on, and each PageExperience
 * subclass says what it means for its content. OnCreate must run before TrackingFound or
 * TrackingLost, because it builds the collection both of them use.
 */
#pragma once
// A page's experience control and the contract of every page experience.
#include "platform/class_wide_state.h"
#include <memory>
#include <vector>

#include "platform/routine.h"
#include "platform/scene_object.h"

namespace bookar {

class ExtendedTrackableEventHandler;
class PageExperienceCollection;
class PlayableDirector;

// Subclasses fill in the protected behaviours. The public calls forward to them for a single
// experience, while the collection, as a friend, calls the behaviours directly.
class PageExperience : public Component {
 public:
  bool enableOnIntroComplete = false;
  static inline bool in360Video = false;
  std::vector<Ref<Transform>> models;
  Ref<SceneObject> VRWarning;

  PageExperienceCollection* collection() const { return collection_; }

  void Init(PageExperienceCollection* collection);
  void IntroComplete();
  void TurnOnExperience() { TurnOnExperienceBehavior(); }
  void TurnOffExperience() { TurnOffExperienceBehavior(); }
  void ResetExperience() { ResetExperienceBehavior(); }
  void TargetFound() { TargetFoundBehavior(); }
  void TargetLost() { TargetLostBehavior(); }

 protected:
  friend class PageExperienceCollection;
  virtual void TurnOnExperienceBehavior() = 0;
  virtual void TurnOffExperienceBehavior() = 0;
  virtual void ResetExperienceBehavior() = 0;
  virtual void TargetFoundBehavior() = 0;
  virtual void TargetLostBehavior() = 0;

 private:
  // Null until Init, so callers check it. It owns nothing: the control's unique_ptr holds the
  // collection.
  PageExperienceCollection* collection_ = nullptr;
};

// The experiences of one page; fans every lifecycle call out to all of them.
class PageExperienceCollection {
 public:
  explicit PageExperienceCollection(std::vector<PageExperience*> pageExperiences);

  const std::vector<Ref<PageExperience>>& pageExperiences() const { return pageExperiences_; }

  void IntroComplete();
  void TurnOnExperiences();
  void TurnOffExperiences();
  void TargetFound();
  void TargetLost();
  void ResetAll();
  void ResetAllExceptThis(PageExperience* experience);

 private:
  // These references turn empty when an experience is destroyed; entries are not removed, so each
  // loop has to check them.
  std::vector<Ref<PageExperience>> pageExperiences_;
};

class ExperienceControl;

// The control of the page found last; outlives the AR scene and still
// yields the number of a control that has been destroyed.
struct ExperienceControllerRecord {
  Ref<ExperienceControl> control;
  int experienceNumber = -1;
  bool set = false;
  // Tells a destroyed control from none at all: after page 2's control is destroyed, set is true,
  // control is empty and experienceNumber is still 2, whereas a cleared record has set false and
  // -1.
  bool HoldsDestroyed() const { return set && !control; }
};

class ExperienceControl : public Component {
 public:
  using ControllerRecord = ExperienceControllerRecord;
  static inline ControllerRecord currentController;

  Ref<ExtendedTrackableEventHandler> trackableHandler;
  // Given by ImageTargetManager::OnCreate from the position in its list; it recognises the page
  // after a scene reload, so reordering that list changes it.
  int experienceNumber = -1;
  Ref<PlayableDirector> playableDirector;
  bool usesReticle = false;
  bool resetExperienceOnTargetLost = false;
  std::unique_ptr<PageExperienceCollection> pageExperienceCollection;
  Ref<Transform> imageTarget;
  RoutineHandle directorCoroutine;

  bool IntroPlayed() const { return introPlayed_; }

  void TrackingFound();
  void TrackingLost();
  static void ClearController();

 protected:
  void OnCreate() override;
  // A page starts as lost, which hides the reticle and tells the experiences before any target is
  // seen.
  void OnStart() override { TrackingLost(); }
  void OnDestroy() override;

 private:
  Routine IntroComplete();
  bool introPlayed_ = false;
  int foundSubscription_ = 0;
  int lostSubscription_ = 0;
};

// Put back when an engine starts (see platform/class_wide_state.h).
inline const bool kExperienceStateReset = ClassWideState::Add([] {
  PageExperience::in360Video = false;
  ExperienceControl::ClearController();
});

}  // namespace bookar
