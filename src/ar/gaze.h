#pragma once
// Gaze interaction: a ray from the middle of the view; a reticle fills while
// it rests on an item and clicks the item when full.
#include <memory>

#include "platform/single_instance.h"
#include "platform/scene_object.h"

namespace bookar {

class PageExperience;
class UIImage;

// Everything the gaze can click.
class IGazeInteraction {
 public:
  virtual ~IGazeInteraction() = default;
  virtual bool IsTriggered() const = 0;
  virtual void SetIsTriggered(bool value) = 0;
  virtual void Hovering() = 0;
  virtual void EndHovering() = 0;
  virtual void Clicked() = 0;
};

// The gaze-clickable component on an object, or none.
IGazeInteraction* GazeInteractionOn(SceneObject& object);
// Weak handle to a gaze-clickable (it is always a component).
class GazeRef {
 public:
  GazeRef() = default;
  GazeRef(IGazeInteraction* g);
  IGazeInteraction* get() const;
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const GazeRef& o) const { return get() == o.get(); }
  bool operator==(const IGazeInteraction* p) const { return get() == p; }

 private:
  Ref<Component> component_;
  IGazeInteraction* raw_ = nullptr;
};

class InteractiveItem : public Component, public IGazeInteraction {
 public:
  Ref<PageExperience> pageExperience;
  bool isHovering = false;

  bool IsTriggered() const final { return isTriggered_; }
  void SetIsTriggered(bool value) final { isTriggered_ = value; }
  void Hovering() final;
  void EndHovering() final;
  void Clicked() final;

  virtual void TargetFound() {}
  virtual void TargetLost() {}

 protected:
  // The creation hook every concrete item implements (it sets pageExperience).
  void OnCreate() override = 0;
  virtual void HoveringBehavior() = 0;
  virtual void EndHoveringBehavior() = 0;
  virtual void ClickedBehavior() = 0;

 private:
  bool isTriggered_ = false;
};

class GazeReticle;

class GazeRaycast : public Component {
 public:
  Ref<Transform> cameraTransform;
  int layerMasks = ~0;
  Ref<GazeReticle> reticle;
  bool debug = false;
  Ref<SceneObject> debugSphere;
  float dist = 10;
  bool isHovering = false;
  GazeRef currentObject;
  GazeRef lastObject;

  // One cast; public so a benchmark can run the ray alone.
  void CastOnce();

 protected:
  void OnUpdate() override { CastOnce(); }
};

class GazeReticle : public Component {
 public:
  Ref<SceneObject> reticle;
  Ref<UIImage> selectionIndicator;
  GazeRef gazeInteraction;
  bool isTweening = false;
  float timeToComplete = 1.5f;
  bool isOn = true;
  GazeRef previousGazeInteraction;

  // The reticle of the current scene: found in the scene on first use.
  static GazeReticle* instance();
  static inline Ref<GazeReticle> _instance;

  void ToggleOnOff(bool state);
  void Hovering(IGazeInteraction* hoveringObject);
  void EndHovering(IGazeInteraction* lastObject);
  void Reset();

 protected:
  void OnCreate() override;

 private:
  void StartFill();
  void Click();
  void CancelFill();
};

// Shows or hides the scene's reticle when it has one.
void ToggleReticle(bool state);
// Clears the reticle's memory of the item clicked last, so that the same
// item can be filled and clicked again at once.
void ForgetLastClicked();

class ReticleInteraction : public Component, public IGazeInteraction {
 public:
  std::function<void()> ClickAction;
  bool hideOnEndHovering = true;

  bool IsTriggered() const override { return isTriggered_; }
  void SetIsTriggered(bool value) override { isTriggered_ = value; }
  void Hovering() override;
  void EndHovering() override;
  void Clicked() override;
  void SetClickAction(std::function<void()> action) { ClickAction = std::move(action); }
  void ClearClickAction() { ClickAction = nullptr; }

 protected:
  void OnStart() override;

 private:
  bool isTriggered_ = false;
};

}  // namespace bookar
