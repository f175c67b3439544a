#pragma once
// Small components scenes use as they are: a label with counting dots, a
// screen that stays awake, a looping page sound, a button that opens a web
// address.
#include <string>

#include "platform/object.h"
#include "platform/scene_object.h"

namespace bookar {

class ExtendedTrackableEventHandler;
class Text;

class TextWithAnimatedDots : public Component {
 public:
  std::string baseText;
  float timeoutBetweenDots = 0.25f;
  int dotCount = 0;
  Ref<Text> textUI;

 protected:
  void OnCreate() override;
  void OnStart() override { StartRoutine(Animate()); }

 private:
  Routine Animate();
};

class ScreenSleepControl : public Component {
 protected:
  void OnStart() override;
};

class LoopingBackgoundAudio : public Component {
 public:
  Ref<ExtendedTrackableEventHandler> trackableHandler;
  std::string audioName;
  float fadeOutTime = 1;

  void PlayAudio();
  void StopAudio();
  void TrackingLost();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  int subscription_ = 0;
};

class SimpleOpenURL : public Component {
 public:
  void OpenURL(const std::string& url);
};

}  // namespace bookar
