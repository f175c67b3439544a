/*
 * The sleep, audio and URL components look up their platform service at the moment of use and do
 * nothing when it is absent. The dots label runs as an endless routine begun in OnStart, after
 * OnCreate has had its chance to pick the Text. The page sound subscribes to the tracking handler
 * above it, so a lost page ends in StopAudio, and OnDestroy takes that subscription back.
 */
#include "shell/shell_utilities.h"

#include <algorithm>

#include "ar/image_target_manager.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"
#include "platform/services/ui.h"

namespace bookar {

// ---- TextWithAnimatedDots -----------------------------------------------------------

void TextWithAnimatedDots::OnCreate() {
  // A Text on the same object replaces the one assigned in the scene; without one, the assigned
  // reference stays.
  if (Text* t = GetComponent<Text>()) textUI = t;
}

Routine TextWithAnimatedDots::Animate() {
  static const std::string kDots = "...";
  while (true) {
    // dotCount is public, so a scene may preset it out of range; the clamp keeps a negative count
    // from turning into a huge length. With "Loading" the label shows 0, 1, 2, then 3 dots and
    // starts again.
    if (Text* t = textUI.get()) t->text = baseText + kDots.substr(0, static_cast<std::size_t>(std::clamp(dotCount, 0, 3)));
    dotCount = (dotCount + 1) % 4;
    co_await WaitForSeconds(timeoutBetweenDots);
  }
}

// ---- ScreenSleepControl ---------------------------------------------------------------

void ScreenSleepControl::OnStart() {
  if (IScreen* screen = Service<IScreen>()) screen->SetSleepTimeout(kSleepNever);
}

// ---- LoopingBackgoundAudio -----------------------------------------------------------

void LoopingBackgoundAudio::OnCreate() {
  ExtendedTrackableEventHandler* handler = GetComponentInParent<ExtendedTrackableEventHandler>(true);
  if (!handler) {
    Log::Warning(Cat("LoopingBackgoundAudio on ", gameObject().Path(),
                     ": no ExtendedTrackableEventHandler on it or its parents, so losing a page does not stop ",
                     audioName, "."));
    return;
  }
  trackableHandler = handler;
  Ref<LoopingBackgoundAudio> self(this);
  // The callback holds a Ref and checks it, so an event that arrives after this component is gone
  // does nothing.
  subscription_ = handler->TrackingLost.Subscribe([self] {
    if (LoopingBackgoundAudio* a = self.get()) a->TrackingLost();
  });
}

void LoopingBackgoundAudio::OnDestroy() {
  if (ExtendedTrackableEventHandler* h = trackableHandler.get()) h->TrackingLost.Unsubscribe(subscription_);
  subscription_ = 0;
}

void LoopingBackgoundAudio::PlayAudio() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(audioName);
}

void LoopingBackgoundAudio::StopAudio() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Stop(audioName, fadeOutTime);
}

void LoopingBackgoundAudio::TrackingLost() { StopAudio(); }

// ---- SimpleOpenURL ----------------------------------------------------------------------

void SimpleOpenURL::OpenURL(const std::string& url) {
  if (IApplication* app = Service<IApplication>()) app->OpenURL(url);
}

}  // namespace bookar
