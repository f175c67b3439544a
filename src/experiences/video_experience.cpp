/*
 * Plays a video or timeline on a screen over the page and keeps it to one screen at a time. A
 * click stops the playing screen, hides the highlights, shows this screen's surface and starts
 * PlayVideo on the routine scheduler. When playback ends, PlayVideo records the step and calls
 * TurnOffVideo, which brings the highlights back. The videoPlaying flag of each screen ties this
 * together, as it decides which screens get stopped and whether a click counts. The order in
 * ClickedBehavior matters because several of its calls undo parts of one another.
 */
#include "experiences/video_experience.h"

#include "accounts/progress_manager.h"
#include "ar/item_group.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services/rendering.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "vr/stereo_vr_helper.h"
#include "vr/video_360.h"
#include "vr/vr_transition.h"

namespace bookar {

// ---- VideoExperience ------------------------------------------------------------

void VideoExperience::OnCreate() { videoArray = CollectItems<InteractiveVideo>(*this); }

// Gives each screen its way back to this experience, through which it reaches the other screens
// and the materials.
void VideoExperience::OnStart() {
  ForEachItem(videoArray, [this](InteractiveVideo& i) { i.SetVideoControl(this); });
}

void VideoExperience::TurnOffCurrentVideo() {
  // Calls TurnOffVideo just on screens marked as playing, since it also stops the scheduler's
  // routines.
  ForEachItem(videoArray, [](InteractiveVideo& i) {
    if (i.videoPlaying()) i.TurnOffVideo();
  });
}

void VideoExperience::ManageVideoParticles(bool particleState) {
  // Every show or hide also takes every surface away: only the clicked
  // screen's surface comes back.
  ForEachItem(videoArray, [particleState](InteractiveVideo& i) {
    if (SceneObject* o = i.outline()) o->SetActive(particleState);
    if (Renderer* r = i.GetComponent<Renderer>()) r->SetEnabled(false);
  });
  for (InteractiveVideo360* i : GetComponentsInChildren<InteractiveVideo360>())
    if (SceneObject* o = i->outline.get()) o->SetActive(particleState);
  for (InteractiveVR* i : GetComponentsInChildren<InteractiveVR>())
    if (SceneObject* o = i->outline()) o->SetActive(particleState);
  for (InteractiveVRLab* i : GetComponentsInChildren<InteractiveVRLab>())
    if (SceneObject* o = i->outline()) o->SetActive(particleState);
}

void VideoExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  if (enableModels)
    for (auto& m : models)
      if (Transform* t = m.get()) t->gameObject().SetActive(true);
  SetItemsActive(videoArray, true);
}

void VideoExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  // Done while the screens are still active, before they are switched off.
  TurnOffCurrentVideo();
  SetItemsActive(videoArray, false);
}

void VideoExperience::TargetLostBehavior() {
  ToggleReticle(false);
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(false);
  // Each screen decides for itself whether to stop, because playback goes on when a 360 video is
  // open.
  ForEachItem(videoArray, [](InteractiveVideo& i) { i.TargetLost(); });
}

// ---- InteractiveVideo -------------------------------------------------------------

void InteractiveVideo::OnCreate() {
  pageExperience = GetComponentInParent<VideoExperience>(true);
  videoPlayer = GetComponent<VideoPlayer>();
  // Settled once, here: when an object has both, the video player wins and the director is not
  // even looked up.
  video = videoPlayer.get() != nullptr;
  if (!video) director = GetComponent<PlayableDirector>();
  outline_ = gameObject().FirstChild();
  if (!video && !director)
    Log::Error(gameObject().Path() +
               ": a video screen needs a video player or a timeline director on its object; it cannot play.");
}

void InteractiveVideo::HoveringBehavior() {
  if (videoPlaying_) ToggleReticle(false);
}

void InteractiveVideo::EndHoveringBehavior() {
  ToggleReticle(true);
  // While a video plays the last click is kept; PlayVideo forgets it at the end if the gaze has
  // moved away.
  if (!videoPlaying_) ForgetLastClicked();
}

void InteractiveVideo::ClickedBehavior() {
  if (videoPlaying_) return;
  if (!video && !director) return;  // reported when the screen was created
  // Comes before the flag is set, because TurnOffCurrentVideo would otherwise stop this screen
  // too. It must also precede the start of PlayVideo, as turning off a screen can stop all
  // routines on the scheduler.
  if (VideoExperience* e = videoExperience.get()) e->TurnOffCurrentVideo();
  videoPlaying_ = true;
  if (VideoExperience* e = videoExperience.get()) e->ManageVideoParticles(false);
  // Must follow ManageVideoParticles, which disables the surface of each screen, this one
  // included.
  if (Renderer* r = GetComponent<Renderer>()) r->SetEnabled(true);
  SetIsTriggered(true);
  ToggleReticle(false);
  // A screen driven by a timeline keeps the material it has.
  if (video)
    if (VideoExperience* e = videoExperience.get()) SetSurfaceMaterial(e->videoPlayerMaterial);
  RoutineScheduler::Run(PlayVideo(), this);
}

Routine InteractiveVideo::PlayVideo() {
  if (video) {
    if (VideoPlayer* p = videoPlayer.get()) p->Prepare();
    // Playing waits until the clip is prepared. A player that disappears also ends the wait, so
    // the routine cannot hang on it.
    co_await WaitUntil([this] {
      VideoPlayer* p = videoPlayer.get();
      return !p || p->isPrepared();
    });
    if (VideoPlayer* p = videoPlayer.get()) p->Play();
    co_await WaitWhile([this] {
      VideoPlayer* p = videoPlayer.get();
      return p && p->isPlaying();
    });
  } else {
    if (PlayableDirector* d = director.get()) d->Play();
    co_await WaitWhile([this] {
      PlayableDirector* d = director.get();
      return d && d->state() == PlayState::Playing;
    });
  }
  Log::Info("VIDEO FINISHED PLAYING");
  // Reached when playback ends by itself; a routine stopped by the scheduler before this line
  // records no step.
  if (RecordProgress* rp = GetComponent<RecordProgress>()) rp->RegisterStepCompletion();
  if (SceneObject* o = outline_.get()) o->SetActive(true);
  videoPlaying_ = false;
  ToggleReticle(true);
  if (!isHovering) ForgetLastClicked();
  // Kept last because it can stop all routines on the scheduler, where this one runs as well.
  TurnOffVideo();
}

void InteractiveVideo::TurnOffVideo() {
  SetIsTriggered(false);
  videoPlaying_ = false;
  // A hand-over under way runs on the scheduler too: leave it going.
  if (!StereoVRHelper::transitioning) RoutineScheduler::StopAll();
  if (VideoPlayer* p = videoPlayer.get()) p->Stop();
  if (PlayableDirector* d = director.get()) d->Stop();
  if (SceneObject* o = outline_.get()) {
    o->SetActive(true);
    // Shows the highlights of the whole page again and takes the surfaces away, this screen's
    // among them.
    if (VideoExperience* e = videoExperience.get()) e->ManageVideoParticles(true);
  }
  if (VideoExperience* e = videoExperience.get()) SetSurfaceMaterial(e->seeThruMaterial);
}

void InteractiveVideo::SetSurfaceMaterial(const std::shared_ptr<Material>& m) {
  if (Renderer* r = GetComponent<Renderer>()) r->SetMaterial(m);
}

void InteractiveVideo::TargetLost() {
  // With a 360 video open, losing the page is expected, so the screen is hidden without being
  // turned off.
  if (!PageExperience::in360Video) TurnOffVideo();
  gameObject().SetActive(false);
}

}  // namespace bookar
