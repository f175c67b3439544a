#pragma once
// The single-video VR scene: plays one clip (the one a page's VR item handed
// over, else the scene's own), after an optional intro timeline, then
// returns to the AR scene. A clip watched to its end saves the page's parked
// progress step; leaving early through the back button saves nothing. The
// return happens once, whichever way it is asked for.
#include <string>

#include "platform/scene_object.h"

namespace bookar {

class PlayableDirector;
class VideoPlayer;

class UpdateVideo : public Component {
 public:
  Ref<VideoPlayer> video;
  Ref<PlayableDirector> director;  // may be missing
  std::string arScene;
  bool backBtnTriggered = false;

  // Plays `videoPlayer` to its end, then leaves (saving the step).
  void PlayVideo(VideoPlayer* videoPlayer);
  // The back button's action.
  void Back();
  bool returning() const { return returning_; }

 protected:
  void OnStart() override;

 private:
  Routine Opening(Ref<VideoPlayer> player);
  Routine Intro();
  Routine Playing(Ref<VideoPlayer> player);
  void AfterBackFade();
  // Leaves for arScene through BackToMono; only the first request counts.
  void Return();
  bool returning_ = false;
  bool endFadeDone_ = false;
  // The players the routines wait on (their conditions capture only this).
  Ref<VideoPlayer> openingPlayer_;
  Ref<VideoPlayer> playingPlayer_;
};

}  // namespace bookar
