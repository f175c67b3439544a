#pragma once
// Objects shared by all pages of the AR scene that follow the current page:
// the particle effects and the AR back button.
#include <functional>
#include <string>

#include "ar/gaze.h"
#include "platform/single_instance.h"
#include "platform/scene_object.h"

namespace bookar {

class ExperienceControl;
class ParticleSystem;

class ParticleManager : public Component {
 public:
  static inline SingleInstance<ParticleManager> Instance;
  Ref<ParticleSystem> teleport;
  Ref<ParticleSystem> transition;

  void ConnectToExperience(Transform& target);
  void DisconnectFromExperience();
  // Grows the transition particles, then fades the screen out; OnComplete
  // runs when the screen is black (at once when the scene has no usable fade).
  void TransitionEffect(std::function<void()> OnComplete);

 protected:
  void OnCreate() override { Instance.Claim(this); }
  void OnDestroy() override { Instance.Release(this); }
};

class ARBackButtonAnchor : public Component {
 public:
  static inline SingleInstance<ARBackButtonAnchor> Instance;
  ExperienceControl* CurrentExperience() const { return currentExperience_.get(); }

  void ConnectToExperience(ExperienceControl& target);
  void DisconnectFromExperience();

 protected:
  void OnCreate() override { Instance.Claim(this); }

 private:
  Ref<ExperienceControl> currentExperience_;
};

class ARBackButton : public Component, public IGazeInteraction {
 public:
  std::string sceneName;
  Ref<ARBackButtonAnchor> arBackButtonAnchor;

  bool IsTriggered() const override { return isTriggered_; }
  void SetIsTriggered(bool v) override { isTriggered_ = v; }
  void Hovering() override;
  void EndHovering() override;
  void Clicked() override;

 protected:
  void OnCreate() override { arBackButtonAnchor = GetComponentInParent<ARBackButtonAnchor>(true); }

 private:
  bool isTriggered_ = false;
};

}  // namespace bookar
