#pragma once
// The Earth VR scene: once the opening fade is over the back button shows,
// then a timeline on the manager's object plays the voice-over, and the
// scene reloads itself a while after the timeline ends, until the user
// leaves through the back button.
#include <string>

#include "platform/scene_object.h"

namespace bookar {

class PlayableDirector;

class EarthVR : public Component {
 public:
  std::string arScene;
  float timeBeforeVO = 0;  // seconds between the back button and the timeline
  std::string ambiance;    // the audio event PlayAmbiance plays
  float timeAfterVO = 0;   // seconds after the timeline before the reload; < 0: never
  Ref<PlayableDirector> director;
  RoutineHandle loop;      // the restart loop

  // Bindable (timeline events): plays `ambiance`.
  void PlayAmbiance();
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

}  // namespace bookar
