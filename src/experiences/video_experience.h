#pragma once
// Video screens over a page: each screen plays a clip (its own video player)
// or, without a player, its own timeline. One screen plays at a time; a
// screen that finishes records its experiment step when it carries a
// RecordProgress. The experience also hides and shows the highlights of the
// page's headset buttons (360-video and VR items) together with its own.
#include <memory>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "platform/services/material.h"

namespace bookar {

class InteractiveVideo;
class PlayableDirector;
class Renderer;
class VideoPlayer;

class VideoExperience : public PageExperience {
 public:
  std::vector<Ref<InteractiveVideo>> videoArray;
  std::shared_ptr<Material> seeThruMaterial;
  std::shared_ptr<Material> videoPlayerMaterial;
  bool enableModels = false;

  void TurnOffCurrentVideo();
  void ManageVideoParticles(bool particleState);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override { TurnOffCurrentVideo(); }
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;
};

class InteractiveVideo : public InteractiveItem {
 public:
  Ref<VideoExperience> videoExperience;
  Ref<VideoPlayer> videoPlayer;
  Ref<PlayableDirector> director;
  bool video = false;

  bool videoPlaying() const { return videoPlaying_; }
  SceneObject* outline() const { return outline_.get(); }

  void SetVideoControl(VideoExperience* videoControl) { videoExperience = videoControl; }
  void TurnOffVideo();
  void TargetLost() override;

 protected:
  void OnCreate() override;
  void HoveringBehavior() override;
  void EndHoveringBehavior() override;
  void ClickedBehavior() override;

 private:
  Routine PlayVideo();
  void SetSurfaceMaterial(const std::shared_ptr<Material>& m);
  bool videoPlaying_ = false;
  Ref<SceneObject> outline_;
};

}  // namespace bookar
