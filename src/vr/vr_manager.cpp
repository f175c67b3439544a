/*
 * Runs a narrated scene and a video gallery, which share LeaveFor as their last step. Both wait
 * for the opening fade before they show the back button, and both set leaving_ before they fade
 * out, so routines that wake up later can give up. The gallery's video and sound routines run on
 * the shared scheduler, where StopAll ends them together; the openings and BackToMono run on the
 * component and are not ended by it.
 */
#include "vr/vr_manager.h"

#include "ar/gaze.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "platform/tween.h"
#include "shell/screen_fade.h"
#include "vr/head_tracking.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/vr_steps.h"

namespace bookar {

namespace {

// A scene without a ScreenFade counts as not fading, so the openings do not wait for one.
bool Fading() {
  ScreenFade* f = ScreenFade::Instance.get();
  return f && f->isFading();
}

// The common way out: stop the audio at once, take the back button away,
// BackToMono on `caller`, then load `scene`.
void LeaveFor(Component& caller, const std::string& scene, const std::string& who) {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll();
  if (VrBackButton* back = VrBackButton::instance()) back->gameObject().SetActive(false);
  // Captures copies of both strings, because the load can run after this function has returned.
  auto load = [scene, who] { LoadSceneByName(scene, who); };
  if (StereoVRHelper* helper = StereoVRHelper::Instance())
    caller.StartRoutine(helper->BackToMono(load));
  else
    load();
}

}  // namespace

// ---- the narrated scene ------------------------------------------------------------

void VRManager::OnStart() { opening_ = StartRoutine(Opening()); }

Routine VRManager::Opening() {
  director = GetComponent<PlayableDirector>();
  if (Fading()) co_await WaitUntil([] { return !Fading(); });
  if (VrBackButton* back = VrBackButton::instance()) {
    Ref<VRManager> self(this);
    back->ShowVRBackButton([self] {
      if (VRManager* m = self.get()) m->Back();
    });
  }
  // Zero or a negative value starts the timeline without a wait.
  if (timeBeforeVO > 0) co_await WaitForSeconds(timeBeforeVO);
  if (leaving_) co_return;  // never start the timeline while leaving
  PlayableDirector* d = director.get();
  if (!d) co_return;  // the scene stays until back
  d->Play();
  // The handle is kept so that Back can stop the restart while it is still waiting.
  loop = RoutineScheduler::Run(RestartLoop(), this);
}

Routine VRManager::RestartLoop() {
  // Lets a frame pass after Play() before the state is read for the first time.
  co_await NextFrame();
  co_await WaitUntil([this] {
    PlayableDirector* d = director.get();
    return !d || d->state() != PlayState::Playing;
  });
  // A negative value leaves the finished scene standing until the user goes back; with 10 the fade
  // begins ten seconds after the timeline stops.
  if (timeAfterVO < 0) co_return;
  co_await WaitForSeconds(timeAfterVO);
  if (leaving_) co_return;
  Ref<VRManager> self(this);
  FadeOutThen([self] {
    // Back during the fade: the leave wins.
    if (VRManager* m = self.get(); m && !m->leaving_)
      LoadSceneByName(Engine::Get().scenes().ActiveSceneName(), "VRManager");
  });
}

void VRManager::Back() {
  if (leaving_) return;
  leaving_ = true;
  // Either routine may be pending: the opening if back comes before the timeline starts, the loop
  // afterwards.
  RoutineScheduler::Stop(loop);
  StopRoutine(opening_);
  if (IAudioManager* audio = Service<IAudioManager>()) audio->StopAll(0.5);
  Ref<VRManager> self(this);
  FadeOutThen([self] {
    if (VRManager* m = self.get()) m->AfterBackFade();
  });
}

void VRManager::AfterBackFade() { LeaveFor(*this, arScene, "VRManager"); }

// ---- the video gallery ---------------------------------------------------------------

void VRVideoControl::OnCreate() {
  // Rebuilds the list from the children, inactive ones included, so entries set beforehand are
  // dropped.
  videoArray.clear();
  for (VRVideo* v : GetComponentsInChildren<VRVideo>(/*includeInactive=*/true)) videoArray.emplace_back(v);
}

void VRVideoControl::OnStart() { StartRoutine(Opening()); }

Routine VRVideoControl::Opening() {
  if (StereoVRHelper* helper = StereoVRHelper::Instance()) mainCamera = helper->mainCamera();
  if (Fading()) co_await WaitUntil([] { return !Fading(); });
  // OnComplete can be called while the fade is still running; the back button must not appear
  // after that.
  if (leaving_) co_return;
  if (VrBackButton* back = VrBackButton::instance()) {
    Ref<VRVideoControl> self(this);
    back->ShowVRBackButton([self] {
      if (VRVideoControl* c = self.get()) c->Back();
    });
  }
  // Select reaches the other videos through this link.
  for (auto& v : videoArray)
    if (VRVideo* video = v.get()) video->master = this;
  if (audioSource) RoutineScheduler::Run(BackgroundLoop(), this);
}

// One round rewinds, waits loopDelay, plays to the end and schedules the next round. A 60 s sound
// with a delay of 5 therefore starts about every 65 s.
Routine VRVideoControl::BackgroundLoop() {
  if (AudioSource* a = audioSource.get()) a->SetTime(0);
  co_await WaitForSeconds(loopDelay);
  if (AudioSource* a = audioSource.get()) a->Play();
  co_await WaitWhile([this] {
    AudioSource* a = audioSource.get();
    return a && a->isPlaying();
  });
  RoutineScheduler::Run(BackgroundLoop(), this);
}

void VRVideoControl::TurnOffCurrentVideo() {
  for (auto& v : videoArray) {
    VRVideo* video = v.get();
    if (!video) continue;
    Log::Info(Cat(video->gameObject().name(), "is playing: ", video->videoPlaying()));
    if (video->videoPlaying()) video->TurnOffVideo();
  }
}

void VRVideoControl::Back() {
  if (leaving_) return;
  leaving_ = true;
  // Only the tweens running now: the fade that follows and the next
  // scene's tweens run.
  Engine::Get().tweens().PauseAll();
  // Ends the scheduler's routines before the fade starts. Opening runs on the component and
  // survives this, which is why it tests leaving_ itself.
  RoutineScheduler::StopAll();
  Ref<VRVideoControl> self(this);
  FadeOutThen([self] {
    if (VRVideoControl* c = self.get()) c->AfterBackFade();
  });
}

void VRVideoControl::AfterBackFade() {
  TurnOffCurrentVideo();
  if (SceneObject* cam = mainCamera.get())
    if (GyroController* gyro = cam->GetComponent<GyroController>()) gyro->SetEnabled(false);
  OnComplete();
}

void VRVideoControl::OnComplete() {
  // Tests completed_ and not leaving_, because on the back path leaving_ is already true when this
  // is reached.
  if (completed_) return;  // scene events and back may both end the gallery
  completed_ = true;
  // Makes a later back press return at once when the gallery was ended by a direct call.
  leaving_ = true;
  if (AudioSource* a = audioSource.get()) a->Stop();
  LeaveFor(*this, arScene, "VRVideoControl");
}

// ---- one video of the gallery ----------------------------------------------------------

void VRVideo::OnCreate() {
  reticleInteraction = GetComponent<ReticleInteraction>();
  if (ReticleInteraction* r = reticleInteraction.get()) {
    Ref<VRVideo> self(this);
    r->SetClickAction([self] {
      if (VRVideo* v = self.get()) v->Select();
    });
  } else {
    Log::Warning(Cat(gameObject().Path(), ": a gallery video needs a ReticleInteraction on its object to be selected."));
  }
}

// The order matters: stopping the current video stops the scheduler's routines, so a Playing
// started first would be ended too. Picking the video that is already playing restarts it.
void VRVideo::Select() {
  if (VRVideoControl* m = master.get()) m->TurnOffCurrentVideo();
  RoutineScheduler::Run(Playing(), this);
}

Routine VRVideo::Playing() {
  // Set before Prepare, so a video that is still preparing is also found and stopped when another
  // one is picked.
  videoPlaying_ = true;
  if (VideoPlayer* p = video.get()) p->Prepare();
  co_await WaitUntil([this] {
    VideoPlayer* p = video.get();
    return !p || p->isPrepared();
  });
  if (VideoPlayer* p = video.get()) p->Play();
  co_await WaitWhile([this] {
    VideoPlayer* p = video.get();
    return p && p->isPlaying();
  });
  TurnOffVideo();  // ends this routine too: the steps after it run first
  videoPlaying_ = false;
  // Reached when the wait ends by itself. A video turned off from outside loses its routine during
  // the wait and leaves the reticle as it is.
  if (GazeReticle* r = GazeReticle::instance()) {
    r->ToggleOnOff(true);
    r->Reset();
  }
}

void VRVideo::TurnOffVideo() {
  videoPlaying_ = false;
  // Acts on the whole scheduler, not just this video; whatever has to keep running must be started
  // after this call.
  RoutineScheduler::StopAll();
  if (VideoPlayer* p = video.get()) p->Stop();
}

}  // namespace bookar
