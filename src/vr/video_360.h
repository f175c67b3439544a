#pragma once
// 360-degree videos: a page experience whose items hand a clip and a heading
// correction over to the 360-video scene; the scene's controller, which
// plays the clip on the sphere around the camera and returns to the AR
// scene (saving the parked progress step only after a full viewing); and a
// small panel that plays a video once into a UI image.
#include <memory>
#include <string>
#include <vector>

#include "platform/class_wide_state.h"
#include "platform/assets.h"
#include "platform/invocation.h"
#include "vr/vr_transition.h"

namespace bookar {

class AudioSource;
class RawImage;
class VideoPlayer;
class InteractiveVideo360;

class VideoExperience360 : public HandOverExperience {
 public:
  std::vector<Ref<InteractiveVideo360>> interactiveVideo360;
  float CorrectiveRotation = 0;  // of the item selected last
  std::string Scene360 = "360Video";
  Ref<Text> countdown1;
  Ref<Text> countdown2;

  // The hand-over for this clip.
  void PlayVideo(std::shared_ptr<const VideoClipAsset> videoClip);

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override { TurnOnExperience(); }
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
  bool Warns() const override;
  void ShowCount(const std::string& number) override;
  std::string SceneToLoad() const override { return Scene360; }
  void ScreenIsBlack() override;

 private:
  std::shared_ptr<const VideoClipAsset> clip_;  // of the hand-over running
};

class InteractiveVideo360 : public InteractiveItem {
 public:
  std::shared_ptr<const VideoClipAsset> videoClip;
  float CorrectiveRotation = 0;
  Ref<SceneObject> outline;
  Ref<VideoExperience360> videoExperience;

  void SetPageExperience(PageExperience* experience);

 protected:
  void OnCreate() override;
  void HoveringBehavior() override {}
  void EndHoveringBehavior() override { ToggleReticle(true); }
  void ClickedBehavior() override;
};

class Video360SceneManager : public Component {
 public:
  // The clip handed over by the page; nothing clears it.
  static inline std::shared_ptr<const VideoClipAsset> video;
  static inline const bool videoReset_ = ClassWideState::Add([] { video = nullptr; });
  Ref<VideoPlayer> player;
  std::string mainScene;
  bool backBtnTriggered = false;

  // The back button's action.
  void Back();

 protected:
  void OnStart() override;

 private:
  Routine Playing();
  void EndSteps();
  bool ended_ = false;
};

class VideoPlayerUI : public Component {
 public:
  Ref<VideoPlayer> videoPlayer;
  Ref<AudioSource> audioSource;
  Ref<RawImage> output;
  InvocationList OnPlayComplete;

 protected:
  void OnStart() override;

 private:
  Routine PlayOnce();
};

}  // namespace bookar
