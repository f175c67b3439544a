/*
 * Runs the lab scene from set-up to exit. OnCreate puts the handed-over clip and pictures in
 * place, then starts Opening, which prepares the video, pauses, fades in and plays. Back can cut
 * in at each of these stages: it sets backBtnTriggered, which Opening checks after each wait,
 * stops the routine and the sound, and leaves through the fade-out, AfterBackFade and BackToMono.
 * Nothing here leaves the scene when the video ends.
 */
#include "vr/lab_vr.h"

#include <memory>

#include "capture/camera_preview.h"
#include "platform/engine.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/video.h"
#include "shell/screen_fade.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/vr_steps.h"

namespace bookar {

namespace {
void ShowPicture(const Ref<Renderer>& wall, const std::shared_ptr<const TextureAsset>& picture) {
  if (Renderer* r = wall.get()) r->material()->SetMainTexture(Texture2D::FromAsset(picture));
}
}  // namespace

void LabVRExperience::OnCreate() {
  // No data ever handed over: the scene keeps its authored clip and pictures.
  if (const LabVRData* data = labVRData.get()) {
    if (VideoPlayer* p = videoPlayer.get()) p->SetClip(data->VideoClip());
    ShowPicture(wallImageLeft, data->LeftTexture());
    ShowPicture(wallImageMid, data->MidTexture());
    ShowPicture(wallImageRight, data->RightTexture());
  }
  // The clip has to be set before this, as Opening skips the preparation when the player has none.
  // The handle is kept so that Back can stop the routine.
  opening_ = RoutineScheduler::Run(Opening(), this);
}

void LabVRExperience::OnStart() {
  if (VrBackButton* back = VrBackButton::instance()) {
    Ref<LabVRExperience> self(this);
    back->ShowVRBackButton([self] {
      if (LabVRExperience* l = self.get()) l->Back();
    });
  }
}

Routine LabVRExperience::Opening() {
  if (VideoPlayer* p = videoPlayer.get(); p && p->clip()) {
    p->Prepare();
    co_await WaitUntil([this] {
      VideoPlayer* v = videoPlayer.get();
      return backBtnTriggered || !v || v->isPrepared();
    });
  }
  if (backBtnTriggered) co_return;
  co_await WaitForSeconds(kPauseBeforeFadeIn);
  if (backBtnTriggered) co_return;  // no fade-in over the leave
  // Shared with the fade's callback, which may outlive this routine.
  auto faded = std::make_shared<bool>(false);
  FadeInThen([faded] { *faded = true; });
  const bool* flag = faded.get();  // the frame keeps it alive while the routine waits
  // The last condition covers a scene without a fade and a fade destroyed midway, which would
  // never set the flag; the video then starts without it.
  co_await WaitUntil([this, flag] { return *flag || backBtnTriggered || !ScreenFade::Instance.get(); });
  if (backBtnTriggered) co_return;
  // Recording is not available here: the exporter only says so and ends.
  if (VideoExporter* e = VideoExporter::Instance.get()) StartRoutine(e->Record());
  if (VideoPlayer* p = videoPlayer.get()) p->Play();
}

void LabVRExperience::Back() {
  if (backBtnTriggered) return;
  backBtnTriggered = true;
  RoutineScheduler::Stop(opening_);
  if (VideoPlayer* p = videoPlayer.get()) p->Stop();
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll(0.5);
  Ref<LabVRExperience> self(this);
  FadeOutThen([self] {
    if (LabVRExperience* l = self.get()) l->AfterBackFade();
  });
}

void LabVRExperience::AfterBackFade() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  if (VrBackButton* back = VrBackButton::instance()) back->gameObject().SetActive(false);
  if (VideoPlayer* p = videoPlayer.get()) p->Stop();
  // The load captures a copy of the name and nothing of this component, because BackToMono may
  // call it only after its countdown and fade.
  std::string scene = arScene;
  auto load = [scene] { LoadSceneByName(scene, "LabVRExperience"); };
  if (StereoVRHelper* helper = StereoVRHelper::Instance())
    StartRoutine(helper->BackToMono(load));
  else
    load();
}

}  // namespace bookar
