#include "experiences/audio_experience.h"

#include "platform/engine.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"

namespace bookar {

void AudioExperience::OnCreate() {
  audioArray.clear();
  for (auto* a : GetComponentsInChildren<InteractiveAudio>(/*includeInactive=*/true)) audioArray.emplace_back(a);
}

void AudioExperience::OnStart() {
  for (auto& a : audioArray)
    if (auto* item = a.get()) item->SetAudioControl(this);
}

void AudioExperience::TurnOffCurrentAudio() {
  for (auto& a : audioArray)
    if (auto* item = a.get(); item && item->audioPlaying()) item->TurnOffAudio();
}

void AudioExperience::ManageAudioParticles(bool particleState) {
  for (auto& a : audioArray)
    if (auto* item = a.get())
      if (SceneObject* o = item->outline()) o->SetActive(particleState);
}

void AudioExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  for (auto& a : audioArray)
    if (auto* item = a.get()) item->gameObject().SetActive(true);
}

void AudioExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  TurnOffCurrentAudio();
  for (auto& a : audioArray)
    if (auto* item = a.get()) item->gameObject().SetActive(false);
}

void AudioExperience::TargetLostBehavior() {
  ToggleReticle(false);
  for (auto& a : audioArray)
    if (auto* item = a.get()) item->TargetLost();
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
  if (!audioPlaying_)
    if (GazeReticle* r = GazeReticle::instance()) r->previousGazeInteraction = nullptr;
}

void InteractiveAudio::ClickedBehavior() {
  if (audioPlaying_) return;
  if (AudioExperience* e = audioExperience.get()) e->TurnOffCurrentAudio();
  audioPlaying_ = true;
  if (AudioExperience* e = audioExperience.get()) e->ManageAudioParticles(false);
  SetIsTriggered(true);
  ToggleReticle(false);
  RoutineScheduler::Run(PlayAudio(), this);
}

Routine InteractiveAudio::PlayAudio() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(audioID, &gameObject());
  co_await WaitUntil([this] {
    IAudioManager* a = Service<IAudioManager>();
    return !a || !a->IsPlaying(audioID);
  });
  if (SceneObject* o = outline_.get()) o->SetActive(true);
  audioPlaying_ = false;
  ToggleReticle(true);
  if (!isHovering)
    if (GazeReticle* r = GazeReticle::instance()) r->previousGazeInteraction = nullptr;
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
