#pragma once
// The gaze-clickable back control of every VR scene: a holder object whose
// first child is the visible button. While shown, the holder turns smoothly
// towards the heading the user looks at, so the button stays in view.
#include <functional>

#include "platform/single_instance.h"
#include "platform/scene_object.h"

namespace bookar {

class ReticleInteraction;

class VrBackButton : public Component {
 public:
  // The back button of the current scene; null when none lives.
  static VrBackButton* instance() { return instance_.get(); }

  Ref<Transform> cameraTransform;  // set by StereoVRHelper
  float centerOffset = 0;  // pitch of the holder, degrees (below the horizon when positive)
  float distFromCam = 1;   // the button's distance along the holder's forward axis
  float smoothing = 2;     // turn rate towards the view heading, per second
  bool followPosition = true;

  bool isShowing() const { return isShowing_; }
  ReticleInteraction* reticleInteraction() const { return reticleInteraction_.get(); }
  Transform* backButton() const { return backButton_.get(); }

  // A second show while shown is refused (and logged): the first action stays.
  void ShowVRBackButton(std::function<void()> ClickAction);
  void HideVRBackButton();

 protected:
  void OnCreate() override;
  void OnDestroy() override { instance_.Release(this); }
  void OnUpdate() override;
  void OnLateUpdate() override;

 private:
  static inline SingleInstance<VrBackButton> instance_;
  Ref<ReticleInteraction> reticleInteraction_;
  Ref<Transform> backButton_;
  bool isShowing_ = false;
};

}  // namespace bookar
