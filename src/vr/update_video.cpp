#include "vr/update_video.h"

#include "accounts/progress_manager.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "shell/screen_fade.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/vr_steps.h"
#include "vr/vr_transition.h"

namespace bookar {

void UpdateVideo::OnStart() {
  VideoPlayer* p = video.get();
  if (!p) {
    Log::Error(gameObject().Path() + ": UpdateVideo has no video player to play; the scene only has its back button.");
  } else {
    if (InteractiveVR::labVideo) p->SetClip(InteractiveVR::labVideo);
    p->Prepare();
  }
  RoutineScheduler::Run(Opening(video), this);
}

Routine UpdateVideo::Opening(Ref<VideoPlayer> player) {
  openingPlayer_ = player;
  // A clip that can never be prepared (its player has said why) still
  // fades the scene in with its back button: never a black screen for ever.
  co_await WaitUntil([this] {
    VideoPlayer* p = openingPlayer_.get();
    return !p || p->isPrepared() || p->failed();
  });
  // The fade's fields only when the scene has a fade.
  ScreenFade* fade = ScreenFade::Instance.get();
  co_await WaitForSeconds(fade ? fade->timeBeforeFadeIn : 0.0);
  Ref<UpdateVideo> self(this);
  FadeInThen([self] {
    UpdateVideo* u = self.get();
    if (!u || u->backBtnTriggered) return;
    if (VrBackButton* back = VrBackButton::instance())
      back->ShowVRBackButton([self] {
        if (UpdateVideo* s = self.get()) s->Back();
      });
    RoutineScheduler::Run(u->Intro(), u);
  });
}

Routine UpdateVideo::Intro() {
  if (PlayableDirector* d = director.get()) {
    d->Play();
    co_await WaitWhile([this] {
      PlayableDirector* dd = director.get();
      return !backBtnTriggered && dd && dd->state() == PlayState::Playing;
    });
  }
  if (backBtnTriggered) co_return;  // back during the intro: the video never starts
  PlayVideo(video.get());
}

void UpdateVideo::PlayVideo(VideoPlayer* videoPlayer) { RoutineScheduler::Run(Playing(Ref<VideoPlayer>(videoPlayer)), this); }

Routine UpdateVideo::Playing(Ref<VideoPlayer> player) {
  playingPlayer_ = player;
  while (true) {
    VideoPlayer* p = player.get();
    if (!p || backBtnTriggered) break;
    if (p->gameObject().activeInHierarchy() && p->enabled()) break;
    co_await NextFrame();
  }
  co_await WaitUntil([this] {
    VideoPlayer* p = playingPlayer_.get();
    return backBtnTriggered || !p || p->isPrepared();
  });
  if (backBtnTriggered) co_return;  // the back action leads out
  if (VideoPlayer* p = playingPlayer_.get()) p->Play();
  co_await WaitWhile([this] {
    VideoPlayer* p = playingPlayer_.get();
    return !backBtnTriggered && p && p->isPlaying();
  });
  if (backBtnTriggered) co_return;
  if (VrBackButton* back = VrBackButton::instance()) back->HideVRBackButton();
  // The flag lives in the component: this frame may be freed before the fade calls back.
  endFadeDone_ = false;
  Ref<UpdateVideo> self(this);
  FadeOutThen([self] {
    if (UpdateVideo* u = self.get()) u->endFadeDone_ = true;
  });
  co_await WaitUntil([this] { return endFadeDone_; });
  if (!backBtnTriggered) {
    if (RecordProgressAssist* assist = RecordProgressAssist::instance.get())
      assist->TriggerSave();
    else
      Log::Warning("UpdateVideo: no floating recorder in this scene; the progress step is not saved.");
  }
  Return();
}

void UpdateVideo::Back() {
  if (backBtnTriggered || returning_) return;
  backBtnTriggered = true;
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll(0.5);
  if (VideoPlayer* p = video.get()) p->Stop();
  if (PlayableDirector* d = director.get()) d->Stop();
  Ref<UpdateVideo> self(this);
  FadeOutThen([self] {
    if (UpdateVideo* u = self.get()) u->AfterBackFade();
  });
}

void UpdateVideo::AfterBackFade() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  if (VrBackButton* back = VrBackButton::instance()) back->gameObject().SetActive(false);
  if (VideoPlayer* p = video.get()) p->Stop();
  // Back always leads out itself: the playing routine ends without a return
  // once back is pressed, so a player that still reports prepared cannot
  // leave the user on a black screen.
  Return();
}

void UpdateVideo::Return() {
  if (returning_) return;
  returning_ = true;
  std::string scene = arScene;
  auto load = [scene] { LoadSceneByName(scene, "UpdateVideo"); };
  if (StereoVRHelper* helper = StereoVRHelper::Instance())
    StartRoutine(helper->BackToMono(load));
  else
    load();
}

}  // namespace bookar
