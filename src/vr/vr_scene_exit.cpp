/*
 * Gives a VR room its exit. OnStart hands Back to the shared button, and Back leads through the
 * fade to AfterFadeOut, which tidies up and loads the AR scene.
 */
#include "vr/vr_scene_exit.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "shell/screen_fade.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"

namespace bookar {

void VrSceneExit::OnStart() {
  if (!showBackButtonOnStart) return;
  if (VrBackButton* back = VrBackButton::instance()) {
    Ref<VrSceneExit> self(this);
    back->ShowVRBackButton([self] {
      if (VrSceneExit* e = self.get()) e->Back();
    });
  }
}

void VrSceneExit::Back() {
  // The flag is not cleared again, so the exit sequence starts once per instance.
  if (leaving_) return;
  leaving_ = true;
  ScreenFade* fade = ScreenFade::Instance.get();
  // Without a panel image the fade would not call back, so the exit goes on directly.
  if (!fade || !fade->fadeImage()) {
    AfterFadeOut();
    return;
  }
  Ref<VrSceneExit> self(this);
  fade->FadeOut([self] {
    if (VrSceneExit* e = self.get()) e->AfterFadeOut();
  });
}

void VrSceneExit::AfterFadeOut() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  if (VrBackButton* back = VrBackButton::instance()) back->gameObject().SetActive(false);
  std::string scene = arScene;
  auto load = [scene] {
    // Checked when the load runs, after BackToMono if there is a stereo helper; an unknown name is
    // logged and the scene stays.
    if (Engine::Get().scenes().Has(scene))
      Engine::Get().scenes().LoadScene(scene);
    else
      Log::Error("VrSceneExit: no scene named \"" + scene + "\" to return to.");
  };
  if (StereoVRHelper* helper = StereoVRHelper::Instance())
    StartRoutine(helper->BackToMono(load));
  else
    load();
}

}  // namespace bookar
