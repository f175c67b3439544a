#pragma once
// Pages that are doors into VR scenes. Selecting an item (or turning on an
// experience without items) plays the hand-over over the page: the "Vortex"
// sound, the shared particles' transition effect ending in a fade to black,
// the put-on-the-headset countdown where the viewing setting asks for it,
// then the VR scene loads. What the page hands over travels in class-wide
// fields: InteractiveVR::labVideo, LabVRExperience::labVRData, the pending
// progress step, Video360SceneManager::video and the sphere's correction.
#include <memory>
#include <string>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "platform/class_wide_state.h"
#include "platform/assets.h"

namespace bookar {

class Text;
class TextMesh;

// The part every hand-over shares once its own first steps have raised the
// flag: the transition effect, then, when Warns() holds at that moment, the
// warning panel with its countdown between a fade-in and a fade-out, then
// the flag is cleared and SceneToLoad() is loaded. Without a particle
// manager with its transition effect, or without a usable screen fade, it
// warns once and loads at once, so the flag is never left raised.
class HandOverExperience : public PageExperience {
 public:
  float warningSeconds = 7;
  static constexpr double justASec = 1;  // the countdown step, seconds

 protected:
  void RunTransitionEffect();
  virtual bool Warns() const = 0;
  virtual void ShowCount(const std::string& number) = 0;
  virtual std::string SceneToLoad() const = 0;
  // The screen is black (or about to go straight to the load).
  virtual void ScreenIsBlack() {}
  // A scene replaced mid-way (not by this hand-over's load) must not leave
  // the flag raised for the next one.
  void OnDestroy() override;

 private:
  bool handingOver_ = false;
  void AfterEffect();
  void StartCountdown();
  Routine Countdown();
  void Load();
};

class InteractiveVR;
class InteractiveVRLab;

class VRExperience : public HandOverExperience {
 public:
  std::string vrScene;
  std::vector<Ref<InteractiveVR>> interactiveVR;
  Ref<Text> countdown1;
  Ref<Text> countdown2;

  void TransitionToVR();

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override {}
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
  bool Warns() const override;
  void ShowCount(const std::string& number) override;
  std::string SceneToLoad() const override { return vrScene; }
};

class VRExperienceLab : public HandOverExperience {
 public:
  std::string vrScene;
  std::vector<Ref<InteractiveVRLab>> interactiveVRLab;
  Ref<TextMesh> countDown;  // a label in the 3-D scene

  void TransitionToVR();

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override {}
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
  bool Warns() const override;
  void ShowCount(const std::string& number) override;
  std::string SceneToLoad() const override { return vrScene; }
};

// The steps of a selection that both item kinds share: every experience of
// the page switched off, the AR back button's image disabled, the item's
// object deactivated.
void PrepareSelection(InteractiveItem& item, PageExperience* experience);

class InteractiveVR : public InteractiveItem {
 public:
  std::shared_ptr<const VideoClipAsset> videoClip;  // may be empty
  // The clip of the item selected last, for the single-video scene. Every
  // selection writes it: an item without a clip hands over none.
  static inline std::shared_ptr<const VideoClipAsset> labVideo;
  static inline const bool labVideoReset_ = ClassWideState::Add([] { labVideo = nullptr; });
  std::string vrScene;

  SceneObject* outline() const { return outline_.get(); }
  void SetPageExperience(PageExperience* experience) { pageExperience = experience; }
  void TargetLost() override { gameObject().SetActive(false); }

 protected:
  void OnCreate() override;
  void HoveringBehavior() override {}
  void EndHoveringBehavior() override {}
  void ClickedBehavior() override;

 private:
  Ref<SceneObject> outline_;
};

class InteractiveVRLab : public InteractiveItem {
 public:
  std::shared_ptr<const LabVRData> labVRData;  // may be empty
  std::string vrScene;

  SceneObject* outline() const { return outline_.get(); }
  void SetPageExperience(PageExperience* experience) { pageExperience = experience; }
  void TargetLost() override { gameObject().SetActive(false); }

 protected:
  void OnCreate() override;
  void HoveringBehavior() override {}
  void EndHoveringBehavior() override {}
  void ClickedBehavior() override;

 private:
  Ref<SceneObject> outline_;
};

// Parks the item's progress step for the VR scene to save; an item without
// its RecordProgress warns and parks nothing.
void ParkProgressStep(InteractiveItem& item);

}  // namespace bookar
