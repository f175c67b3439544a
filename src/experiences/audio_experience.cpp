/*
 * Runs a group of sound buttons so that a click silences the one playing before its own clip
 * starts. The experience collects the buttons in OnCreate and hands itself to them in OnStart; a
 * button calls back through that reference to stop the others and switch the outlines. A click
 * starts a routine that waits for the clip to end and then leaves through TurnOffAudio, the same
 * way out as an early stop.
 */
#include "experiences/audio_experience.h"

#include "ar/item_group.h"
#include "platform/engine.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"

namespace bookar {

void AudioExperience::OnCreate() { audioArray = CollectItems<InteractiveAudio>(*this); }

void AudioExperience::OnStart() {
  ForEachItem(audioArray, [this](InteractiveAudio& i) { i.SetAudioControl(this); });
}

void AudioExperience::TurnOffCurrentAudio() {
  ForEachItem(audioArray, [](InteractiveAudio& i) {
    if (i.audioPlaying()) i.TurnOffAudio();
  });
}

void AudioExperience::ManageAudioParticles(bool particleState) { SetOutlinesActive(audioArray, particleState); }

void AudioExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  SetItemsActive(audioArray, true);
}

void AudioExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  TurnOffCurrentAudio();
  SetItemsActive(audioArray, false);
}

void AudioExperience::TargetLostBehavior() {
  ToggleReticle(false);
  ForEachItem(audioArray, [](InteractiveAudio& i) { i.TargetLost(); });
}

void InteractiveAudio::OnCreate() {
  pageExperience = GetComponentInParent<AudioExperience>(true);
  outline_ = gameObject().FirstChild();
}

void InteractiveAudio::HoveringBehavior() {
  if (audioPlaying_) ToggleReticle(false);
}

void InteractiveAudio::EndHoveringBehavior() {
  ToggleReticle(true);
  // While the clip plays the click stays remembered; PlayAudio forgets it at the end if the gaze
  // has left by then.
  if (!audioPlaying_)
    ForgetLastClicked();
}

void InteractiveAudio::ClickedBehavior() {
  if (audioPlaying_) return;
  // Comes before the flag is set, or this button would be stopped with the others.
  if (AudioExperience* e = audioExperience.get()) e->TurnOffCurrentAudio();
  audioPlaying_ = true;
  // Has to follow the stop above, because TurnOffAudio switches the outlines back on.
  if (AudioExperience* e = audioExperience.get()) e->ManageAudioParticles(false);
  SetIsTriggered(true);
  ToggleReticle(false);
  RoutineScheduler::Run(PlayAudio(), this);
}

Routine InteractiveAudio::PlayAudio() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(audioID, &gameObject());
  // A missing audio manager counts as a finished clip, so the wait still ends.
  co_await WaitUntil([this] {
    IAudioManager* a = Service<IAudioManager>();
    return !a || !a->IsPlaying(audioID);
  });
  if (SceneObject* o = outline_.get()) o->SetActive(true);
  audioPlaying_ = false;
  ToggleReticle(true);
  if (!isHovering)
    ForgetLastClicked();
  TurnOffAudio();
}

void InteractiveAudio::TurnOffAudio() {
  SetIsTriggered(false);
  audioPlaying_ = false;
  RoutineScheduler::StopAll();
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Stop(audioID);
  if (SceneObject* o = outline_.get()) {
    o->SetActive(true);
    if (AudioExperience* e = audioExperience.get()) e->ManageAudioParticles(true);
  }
}

void InteractiveAudio::TargetLost() {
  TurnOffAudio();
  gameObject().SetActive(false);
}

}  // namespace bookar
