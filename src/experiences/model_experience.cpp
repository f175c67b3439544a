/*
 * Runs a group of model buttons of which one plays at a time. A click turns off the playing model,
 * then starts PlayModel, which brings the model in by scale or, with `fade` set, by image alpha,
 * waits for modelIn_, plays the sound and waits for its end. TurnOffModel is the shared way out
 * for a finished sound, another button's click, a reset and a lost target. Buttons reach the rest
 * of the group through the reference they are given in OnStart.
 */
#include "experiences/model_experience.h"

#include <memory>

#include "ar/item_group.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/ui.h"
#include "platform/tween.h"

namespace bookar {

// ---- ModelExperience ------------------------------------------------------------

void ModelExperience::OnCreate() { modelArray = CollectItems<InteractiveModel>(*this); }

void ModelExperience::OnStart() {
  ForEachItem(modelArray, [this](InteractiveModel& i) { i.SetModelControl(this); });
}

void ModelExperience::TurnOffCurrentModel() {
  ForEachItem(modelArray, [](InteractiveModel& i) {
    if (i.modelPlaying()) i.TurnOffModel();
  });
}

void ModelExperience::ManageModelParticles(bool particleState) { SetOutlinesActive(modelArray, particleState); }

void ModelExperience::TurnOnExperienceBehavior() {
  ToggleReticle(true);
  SetItemsActive(modelArray, true);
}

void ModelExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  TurnOffCurrentModel();
  SetItemsActive(modelArray, false);
}

void ModelExperience::TargetLostBehavior() {
  ToggleReticle(false);
  ForEachItem(modelArray, [](InteractiveModel& i) { i.TargetLost(); });
}

// ---- InteractiveModel -------------------------------------------------------------

void InteractiveModel::OnCreate() {
  pageExperience = GetComponentInParent<ModelExperience>(true);
  // Replaces whatever `scale` held with the model's own scale, read before the first grow-in sets
  // it to zero.
  if (SceneObject* m = model.get()) scale = m->transform().localScale();
  outline_ = gameObject().FirstChild();
}

void InteractiveModel::HoveringBehavior() {
  if (modelPlaying_) ToggleReticle(false);
}

void InteractiveModel::EndHoveringBehavior() {
  ToggleReticle(true);
  if (!modelPlaying_)
    ForgetLastClicked();
}

void InteractiveModel::ClickedBehavior() {
  if (modelPlaying_) return;
  // Comes before modelPlaying_ is set, or this button would be turned off too, and before the
  // outlines are hidden, since TurnOffModel shows them again.
  if (ModelExperience* e = modelExperience.get()) e->TurnOffCurrentModel();
  modelPlaying_ = true;
  if (ModelExperience* e = modelExperience.get()) e->ManageModelParticles(false);
  SetIsTriggered(true);
  ToggleReticle(false);
  RoutineScheduler::Run(PlayModel(), this);
}

Routine InteractiveModel::PlayModel() {
  SceneObject* m = model.get();
  if (!m) co_return;
  m->SetActive(true);
  modelIn_ = false;
  // The tween callbacks hold this reference instead of `this`, so one that fires after the button
  // is gone does nothing.
  Ref<InteractiveModel> self(this);
  auto& tweens = Engine::Get().tweens();
  if (!fade) {
    m->transform().SetLocalScale({0, 0, 0});
    m->transform().SetLocalRotation(math::Identity());
    // Runs beside this routine, so the model already turns while it grows. A model that fades in
    // is not spun.
    RoutineScheduler::Run(RotateModel(), this);
    tweens.Scale(*m, scale, scaleInTime).SetEase(Ease::EaseOutBack).SetOnComplete([self] {
      if (auto* item = self.get()) item->modelIn_ = true;
    });
  } else if (UIImage* image = m->GetComponent<UIImage>()) {
    Color c = image->color;
    // Cleared now so the image does not show before the tween's first step; the fade ends at alpha
    // 1, whatever alpha was authored.
    image->color = Color(c.r, c.g, c.b, 0);
    Ref<UIImage> img(image);
    tweens.Value(m, Color(c.r, c.g, c.b, 0), Color(c.r, c.g, c.b, 1), scaleInTime, [img](Color v) {
            if (UIImage* i = img.get()) i->color = v;
          })
        .SetOnComplete([self] {
          if (auto* item = self.get()) item->modelIn_ = true;
        });
  }
  // Holds the sound back until the model is fully in, about 0.5 s after the click with the default
  // scaleInTime.
  co_await WaitUntil([this] { return modelIn_; });
  Log::Info("Pseudo Breakpoint");
  IAudioManager* audio = Service<IAudioManager>();
  if (audio) audio->Play(audioID);
  // A missing audio manager counts as a finished sound.
  co_await WaitUntil([this] {
    IAudioManager* a = Service<IAudioManager>();
    return !a || !a->IsPlaying(audioID);
  });
  if (SceneObject* o = outline_.get()) o->SetActive(true);
  modelPlaying_ = false;
  ToggleReticle(true);
  if (!isHovering)
    ForgetLastClicked();
  TurnOffModel();
}

Routine InteractiveModel::RotateModel() {
  if (!spin) co_return;
  while (true) {
    if (SceneObject* m = model.get()) {
      // With the default of 2 seconds per revolution this is 180 degrees a second, so 3 degrees in
      // a frame of 1/60 s.
      float degrees = 360.0f / secondsPerRevolution * static_cast<float>(Engine::Get().time().deltaTime);
      m->transform().Rotate(math::kUp, degrees, Space::Self);
    }
    co_await NextFrame();
  }
}

void InteractiveModel::TurnOffModel() {
  SetIsTriggered(false);
  modelPlaying_ = false;
  // RotateModel never returns by itself once it spins, so it depends on this call to end.
  RoutineScheduler::StopAll();
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Stop(audioID);
  if (SceneObject* m = model.get()) m->SetActive(false);
  if (SceneObject* o = outline_.get()) {
    o->SetActive(true);
    if (ModelExperience* e = modelExperience.get()) e->ManageModelParticles(true);
  }
}

void InteractiveModel::TargetLost() {
  TurnOffModel();
  gameObject().SetActive(false);
}

}  // namespace bookar
