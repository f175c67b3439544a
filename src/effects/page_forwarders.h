#pragma once
// Components that pass a page's found and lost on: to chosen experience
// controls (animationControl, managerControl), or to calls authored in the
// scene (TrackingEvents).
#include <vector>

#include "platform/invocation.h"
#include "platform/scene_object.h"

namespace bookar {

class ExtendedTrackableEventHandler;

class managerControl : public Component {
 public:
  // TrackingLost on the experience control of each direct child, in order.
  void TargetLost();
};

class animationControl : public Component {
 public:
  Ref<SceneObject> scientistManager;
  Ref<SceneObject> managerController;
  std::vector<Ref<SceneObject>> otherManagers;

  void TargetFound();
  void TargetLost();

 protected:
  void OnFocus(bool focused) override;
};

// The found and lost events of the page this object belongs to (the target
// behaviour on it or an ancestor, else the first below it), as lists of
// calls that content binds to any component's operations.
class TrackingEvents : public Component {
 public:
  InvocationList onTrackingFound;
  InvocationList onTrackingLost;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  Ref<ExtendedTrackableEventHandler> handler_;
  int foundSubscription_ = 0;
  int lostSubscription_ = 0;
};

}  // namespace bookar
