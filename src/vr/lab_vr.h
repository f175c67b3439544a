#pragma once
// The lab VR scene: a room whose video screen and three wall pictures show
// what the AR page's lab item handed over. The video plays once; the user
// leaves with the back button.
#include <memory>
#include <string>

#include "platform/class_wide_state.h"
#include "platform/assets.h"
#include "platform/scene_object.h"

namespace bookar {

class Renderer;
class VideoPlayer;

class LabVRExperience : public Component {
 public:
  // The content chosen on the AR page; nothing clears it.
  static inline std::shared_ptr<const LabVRData> labVRData;
  static inline const bool labVRDataReset_ = ClassWideState::Add([] { labVRData = nullptr; });
  Ref<VideoPlayer> videoPlayer;
  Ref<Renderer> wallImageLeft;
  Ref<Renderer> wallImageMid;
  Ref<Renderer> wallImageRight;
  std::string arScene;
  bool backBtnTriggered = false;

  // The back button's action; a second press while leaving is ignored.
  void Back();

  static constexpr double kPauseBeforeFadeIn = 1.2;

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  Routine Opening();
  void AfterBackFade();
  RoutineHandle opening_;
};

}  // namespace bookar
