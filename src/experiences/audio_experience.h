/*
 * Declares the experience and its buttons, which refer to each other: the experience lists the
 * buttons, and each button gets its way back through SetAudioControl.
 */
#pragma once
// Narration buttons over a page: one plays at a time, from the button's position.
#include <string>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"

namespace bookar {

class InteractiveAudio;

class AudioExperience : public PageExperience {
 public:
  std::vector<Ref<InteractiveAudio>> audioArray;

  void TurnOffCurrentAudio();
  void ManageAudioParticles(bool particleState);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override { TurnOffCurrentAudio(); }
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
};

class InteractiveAudio : public InteractiveItem {
 public:
  std::string audioID;
  // While this is null a click still plays the clip, but stops no other button and hides no
  // outlines.
  Ref<AudioExperience> audioExperience;

  bool audioPlaying() const { return audioPlaying_; }
  SceneObject* outline() const { return outline_.get(); }

  void SetAudioControl(AudioExperience* audioControl) { audioExperience = audioControl; }
  void TurnOffAudio();
  void TargetLost() override;

 protected:
  void OnCreate() override;
  void HoveringBehavior() override;
  void EndHoveringBehavior() override;
  void ClickedBehavior() override;

 private:
  Routine PlayAudio();
  // True from the click until the clip ends or TurnOffAudio runs; clicks in between are ignored.
  bool audioPlaying_ = false;
  Ref<SceneObject> outline_;
};

}  // namespace bookar
