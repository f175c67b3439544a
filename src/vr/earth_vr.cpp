/*
 * The scene plays its timeline and then reloads itself until the user goes back. Opening waits out
 * the fade-in, shows the back button, plays the director and starts RestartLoop, which waits for
 * the end and fades out into the reload. Back can interrupt this, so it sets leaving_ first, and
 * the steps that would play or reload test that flag after their waits. AfterBackFade then loads
 * arScene.
 */
#include "vr/earth_vr.h"

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/timeline.h"
#include "shell/screen_fade.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/vr_steps.h"

namespace bookar {

void EarthVR::OnStart() { opening_ = StartRoutine(Opening()); }

void EarthVR::PlayAmbiance() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(ambiance);
}

Routine EarthVR::Opening() {
  director = GetComponent<PlayableDirector>();
  // The scene's opening fade-in; its fields only when there is a fade.
  ScreenFade* fade = ScreenFade::Instance.get();
  // With 1 s before the fade and a 2 s fade this waits 3 s; with no fade, 0.
  co_await WaitForSeconds(fade ? fade->timeBeforeFadeIn + fade->fadeTime : 0.0);
  // The fade is looked up again because it may have been destroyed during the wait, and it may
  // also still be running.
  if (ScreenFade* f = ScreenFade::Instance.get(); f && f->isFading())
    co_await WaitUntil([] {
      ScreenFade* f = ScreenFade::Instance.get();
      return !f || !f->isFading();
    });
  if (VrBackButton* back = VrBackButton::instance()) {
    Ref<EarthVR> self(this);
    // From here on Back can be called while this routine is still waiting for timeBeforeVO.
    back->ShowVRBackButton([self] {
      if (EarthVR* e = self.get()) e->Back();
    });
  }
  co_await WaitForSeconds(timeBeforeVO);
  if (leaving_) co_return;  // Back stops this routine; never start the timeline while leaving
  PlayableDirector* d = director.get();
  if (!d) {
    Log::Warning(Cat("EarthVR on ", gameObject().Path(), " has no timeline director on its object: nothing to play."));
    co_return;
  }
  d->Play();
  // The handle is kept so that Back can stop the loop separately from the opening.
  loop = RoutineScheduler::Run(RestartLoop(), this);
}

Routine EarthVR::RestartLoop() {
  // Gives the timeline just started a frame before its state is first read.
  co_await NextFrame();
  co_await WaitUntil([this] {
    PlayableDirector* d = director.get();
    return !d || d->state() != PlayState::Playing;
  });
  // A negative timeAfterVO means the timeline plays once and the scene is not reloaded.
  if (timeAfterVO < 0) co_return;
  co_await WaitForSeconds(timeAfterVO);
  if (leaving_) co_return;
  Ref<EarthVR> self(this);
  FadeOutThen([self] {
    // Back may have come during the fade: then the leave wins.
    if (EarthVR* e = self.get(); e && !e->leaving_) {
      std::string scene = Engine::Get().scenes().ActiveSceneName();
      LoadSceneByName(scene, "EarthVR");
    }
  });
}

// Runs once; further presses return at the flag. Stopping the director would also satisfy the wait
// in RestartLoop, so the flag is set first and the loop stopped, or the scene could reload instead
// of leaving.
void EarthVR::Back() {
  if (leaving_) return;
  leaving_ = true;
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll(0.5);
  if (PlayableDirector* d = director.get()) d->Stop();
  RoutineScheduler::Stop(loop);
  StopRoutine(opening_);
  Ref<EarthVR> self(this);
  FadeOutThen([self] {
    if (EarthVR* e = self.get()) e->AfterBackFade();
  });
}

void EarthVR::AfterBackFade() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  if (VrBackButton* back = VrBackButton::instance()) back->gameObject().SetActive(false);
  std::string scene = arScene;
  // The callback holds only the scene name, so it does not need this component to be alive when it
  // runs.
  auto load = [scene] { LoadSceneByName(scene, "EarthVR"); };
  if (StereoVRHelper* helper = StereoVRHelper::Instance())
    StartRoutine(helper->BackToMono(load));
  else
    load();
}

}  // namespace bookar
