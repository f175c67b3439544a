/*
 * Takes a 360-degree clip from an item on an AR page to its own scene and back. A click copies the
 * item's heading correction, parks its progress step and calls PlayVideo, which starts the
 * inherited hand-over; ScreenIsBlack then leaves clip and correction in static fields, because the
 * page goes with its scene. In the 360 scene Playing reads the static clip, plays it and fades out
 * into EndSteps, whether the clip ran out or Back cut it short. The UI panel is separate from that
 * flow and reports its end through OnPlayComplete.
 */
#include "vr/video_360.h"

#include "accounts/progress_manager.h"
#include "ar/item_group.h"
#include "ar/shared_page_objects.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/ui.h"
#include "platform/services/video.h"
#include "platform/tween.h"
#include "vr/head_tracking.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/vr_steps.h"
#include "vr/xr_helper.h"

namespace bookar {

// ---- on the page ---------------------------------------------------------------------

void VideoExperience360::OnCreate() {
  interactiveVideo360 = CollectItems<InteractiveVideo360>(*this);
  ForEachItem(interactiveVideo360, [this](InteractiveVideo360& i) { i.SetPageExperience(this); });
}

void VideoExperience360::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  SetItemsActive(interactiveVideo360, true);
}

void VideoExperience360::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  SetItemsActive(interactiveVideo360, false);
}

void VideoExperience360::TargetLostBehavior() {
  ToggleReticle(false);
  if (ParticleManager* pm = ParticleManager::Instance.get()) {
    pm->DisconnectFromExperience();
    Engine::Get().tweens().Cancel(&pm->gameObject());
  }
  TurnOffExperience();
}

void VideoExperience360::PlayVideo(std::shared_ptr<const VideoClipAsset> videoClip) {
  clip_ = std::move(videoClip);
  // Turns off the page experiences on this object, this one included, so its items are inactive
  // while the effect runs.
  for (PageExperience* e : gameObject().GetComponents<PageExperience>()) e->TurnOffExperience();
  ToggleReticle(false);
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play("Vortex");
  // Raised before RunTransitionEffect, which can reach Load within the same call; Load lowers the
  // flag, so raising it afterwards would leave it set.
  StereoVRHelper::transitioning = true;
  if (ARBackButtonAnchor* a = ARBackButtonAnchor::Instance.get()) a->DisconnectFromExperience();
  RunTransitionEffect();
}

void VideoExperience360::ScreenIsBlack() {
  GyroController::correctiveRotation = CorrectiveRotation;
  Video360SceneManager::video = clip_;
}

bool VideoExperience360::Warns() const { return XRHelper::IsStereo() && XRHelper::mixedMode; }

void VideoExperience360::ShowCount(const std::string& number) {
  for (auto* label : {&countdown1, &countdown2})
    if (Text* t = label->get()) t->text = number;
}

void InteractiveVideo360::SetPageExperience(PageExperience* experience) {
  pageExperience = experience;
  // Becomes null when the experience is of another type; OnCreate then searches the parents.
  videoExperience = dynamic_cast<VideoExperience360*>(experience);
}

void InteractiveVideo360::OnCreate() {
  // Works in either creation order: if the experience ran its OnCreate first the link is already
  // set, otherwise the item finds it here.
  if (!videoExperience) SetPageExperience(GetComponentInParent<VideoExperience360>(true));
}

void InteractiveVideo360::ClickedBehavior() {
  VideoExperience360* e = videoExperience.get();
  // Must precede PlayVideo: without a usable effect or fade, ScreenIsBlack reads this value before
  // PlayVideo returns.
  if (e) e->CorrectiveRotation = CorrectiveRotation;
  ParkProgressStep(*this);
  if (e)
    e->PlayVideo(videoClip);
  else
    Log::Warning(Cat(gameObject().Path(), " has no VideoExperience360 above it: nothing to hand over to."));
}

// ---- the 360-video scene ---------------------------------------------------------------

void Video360SceneManager::OnStart() {
  Ref<Video360SceneManager> self(this);
  FadeInThen([self] {
    Video360SceneManager* m = self.get();
    if (!m) return;
    // Back may already have been called during the fade-in; the button is then not shown again.
    if (VrBackButton* back = VrBackButton::instance(); back && !m->backBtnTriggered)
      back->ShowVRBackButton([self] {
        if (Video360SceneManager* s = self.get()) s->Back();
      });
    // Also after an early back: the routine leads out of the scene.
    m->StartRoutine(m->Playing());
  });
}

Routine Video360SceneManager::Playing() {
  // No clip handed over: the player keeps the one the scene was authored with.
  if (VideoPlayer* p = player.get(); p && video) p->SetClip(video);
  if (VideoPlayer* p = player.get(); p && !backBtnTriggered) p->Prepare();
  // A back press ends the wait too: a clip that is slow (or fails) to
  // prepare must not hold the way out.
  co_await WaitUntil([this] {
    // Polled until true. A missing player counts as prepared, so the routine still reaches the
    // fade-out.
    VideoPlayer* p = player.get();
    return backBtnTriggered || !p || p->isPrepared();
  });
  if (!backBtnTriggered)
    if (VideoPlayer* p = player.get()) p->Play();
  co_await WaitWhile([this] {
    VideoPlayer* p = player.get();
    return !backBtnTriggered && p && p->isPlaying();
  });
  Ref<Video360SceneManager> self(this);
  FadeOutThen([self] {
    if (Video360SceneManager* m = self.get()) m->EndSteps();
  });
}

void Video360SceneManager::EndSteps() {
  // Lets the exit run once, so neither the save nor the scene load can be repeated.
  if (ended_) return;
  ended_ = true;
  Log::Info("360 VIDEO DONE!!!!!");
  // Tested after the fade-out, so a back press during that fade also skips the save.
  if (!backBtnTriggered) {
    if (RecordProgressAssist* assist = RecordProgressAssist::instance.get())
      assist->TriggerSave();
    else
      Log::Warning("360 video: no floating recorder in this scene; the progress step is not saved.");
  }
  std::string scene = mainScene;
  auto load = [scene] { LoadSceneByName(scene, "Video360SceneManager"); };
  if (StereoVRHelper* helper = StereoVRHelper::Instance())
    StartRoutine(helper->BackToMono(load));
  else
    load();
}

// Does not load the scene itself. The flag ends whichever wait Playing is in, and that routine
// goes on to the fade-out and EndSteps.
void Video360SceneManager::Back() {
  if (backBtnTriggered) return;
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  if (VrBackButton* back = VrBackButton::instance()) back->gameObject().SetActive(false);
  backBtnTriggered = true;
  if (VideoPlayer* p = player.get()) p->Stop();
}

// ---- the UI video panel -----------------------------------------------------------------

void VideoPlayerUI::OnStart() {
  videoPlayer = GetComponent<VideoPlayer>();
  audioSource = GetComponent<AudioSource>();
  output = GetComponent<RawImage>();
  // Hidden until the clip is prepared, and hidden again once it has played.
  if (RawImage* o = output.get()) o->SetEnabled(false);
  StartRoutine(PlayOnce());
}

Routine VideoPlayerUI::PlayOnce() {
  if (VideoPlayer* p = videoPlayer.get()) p->Prepare();
  co_await WaitUntil([this] {
    VideoPlayer* p = videoPlayer.get();
    return !p || p->isPrepared();
  });
  if (RawImage* o = output.get()) o->SetEnabled(true);
  if (VideoPlayer* p = videoPlayer.get()) p->Play();
  if (AudioSource* a = audioSource.get()) a->Play();
  // Hands the player's current texture to the image at the end of each frame. The first pass waits
  // a frame before it tests isPlaying, and a player that is gone ends the loop, so OnPlayComplete
  // is still invoked.
  while (true) {
    co_await WaitForEndOfFrame();
    VideoPlayer* p = videoPlayer.get();
    if (!p || !p->isPlaying()) break;
    if (RawImage* o = output.get()) o->texture = p->texture();
  }
  if (RawImage* o = output.get()) o->SetEnabled(false);
  OnPlayComplete.Invoke();
}

}  // namespace bookar
