#pragma once
// Two VR scenes: the narrated scene (VRManager), whose timeline plays after
// the opening fade and restarts the scene a while after it ends, and the
// video gallery (VRVideoControl with one VRVideo per surface), where the
// user picks a video by gaze and a looping background sound plays between
// videos. Both leave through the VR back button.
#include <string>
#include <vector>

#include "platform/scene_object.h"

namespace bookar {

class AudioSource;
class PlayableDirector;
class ReticleInteraction;
class VideoPlayer;
class VRVideo;

class VRManager : public Component {
 public:
  std::string arScene;
  float timeBeforeVO = 0;  // seconds before the timeline starts
  float timeAfterVO = 0;   // seconds after it ends before the restart; < 0: never
  Ref<PlayableDirector> director;  // on this object, found when the scene starts
  RoutineHandle loop;              // the restart loop

  // The back button's action; a second press while leaving is ignored.
  void Back();
  bool leaving() const { return leaving_; }

 protected:
  void OnStart() override;

 private:
  Routine Opening();
  Routine RestartLoop();
  void AfterBackFade();
  RoutineHandle opening_;
  bool leaving_ = false;
};

class VRVideoControl : public Component {
 public:
  std::string arScene;
  Ref<SceneObject> mainCamera;
  std::vector<Ref<VRVideo>> videoArray;
  float loopDelay = 0;          // silence before each repetition of the sound
  Ref<AudioSource> audioSource;  // the background sound; may be missing

  // Leaves the gallery (stop the sound, hide the back button, BackToMono, load).
  void OnComplete();
  void TurnOffCurrentVideo();
  // The back button's action; a second press while leaving is ignored.
  void Back();
  bool leaving() const { return leaving_; }

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  Routine Opening();
  Routine BackgroundLoop();
  void AfterBackFade();
  bool leaving_ = false;
  bool completed_ = false;
};

class VRVideo : public Component {
 public:
  Ref<ReticleInteraction> reticleInteraction;
  Ref<VideoPlayer> video;
  Ref<VRVideoControl> master;

  bool videoPlaying() const { return videoPlaying_; }
  void Select();
  void TurnOffVideo();

 protected:
  void OnCreate() override;

 private:
  Routine Playing();
  bool videoPlaying_ = false;
};

}  // namespace bookar
