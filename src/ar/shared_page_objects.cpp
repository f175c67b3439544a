/*
 * Moves the shared particle and back-button objects to the current page's position and switches
 * them on, then hides them and returns them to the origin when the page lets go. It also runs the
 * two-stage particle growth that ends in a fade to black, and the back button's way out to another
 * scene. The back button finds the current experience through its anchor, which holds one only
 * between connect and disconnect.
 */
#include "ar/shared_page_objects.h"

#include "ar/experience_control.h"
#include "platform/engine.h"
#include "platform/services/locate.h"
#include "platform/services/particles.h"
#include "platform/services/device.h"
#include "platform/tween.h"
#include "shell/screen_fade.h"

namespace bookar {

void ParticleManager::ConnectToExperience(Transform& target) {
  transform().SetPosition(target.position());
  gameObject().SetActive(true);
}

void ParticleManager::DisconnectFromExperience() {
  for (auto* ref : {&teleport, &transition})
    if (ParticleSystem* p = ref->get()) {
      // Clearing as well as stopping removes particles still alive, so none are left to show when
      // the effect is switched on again.
      p->Stop(/*withChildren=*/true, ParticleStopBehavior::StopEmittingAndClear);
      p->gameObject().SetActive(false);
    }
  gameObject().SetActive(false);
  transform().SetPosition({0, 0, 0});
}

namespace {
// The last step of the effect. OnComplete is never dropped: a fade without
// its panel would not call back, so then it runs at once.
void FadeToBlack(const std::function<void()>& OnComplete) {
  ScreenFade* f = ScreenFade::Instance.get();
  if (f && f->fadeImage() && f->fade)
    f->FadeOut(OnComplete);
  else if (OnComplete)
    OnComplete();
}
}  // namespace

void ParticleManager::TransitionEffect(std::function<void()> OnComplete) {
  ParticleSystem* p = transition.get();
  if (!p) {
    FadeToBlack(OnComplete);
    return;
  }
  SceneObject& effect = p->gameObject();
  effect.SetActive(true);
  effect.transform().SetLocalScale({0, 0, 0});
  // The tween callback runs later, when the effect may be gone, so it holds a checked reference
  // instead of a plain one.
  Ref<SceneObject> effectRef(&effect);
  Engine::Get().tweens().Scale(effect, {0.2f, 0.2f, 0.2f}, 1.4).SetOnComplete([effectRef, OnComplete] {
    SceneObject* e = effectRef.get();
    if (!e) return;
    Engine::Get().tweens().Scale(*e, {20, 20, 20}, 3.0).SetOnComplete([OnComplete] { FadeToBlack(OnComplete); });
  });
}

void ARBackButtonAnchor::ConnectToExperience(ExperienceControl& target) {
  currentExperience_ = &target;
  transform().SetPosition(target.transform().position());
  gameObject().SetActive(true);
}

void ARBackButtonAnchor::DisconnectFromExperience() {
  currentExperience_ = nullptr;
  gameObject().SetActive(false);
  transform().SetPosition({0, 0, 0});
}

void ARBackButton::Hovering() { ToggleReticle(true); }

void ARBackButton::EndHovering() {
  ARBackButtonAnchor* a = arBackButtonAnchor.get();
  ExperienceControl* c = a ? a->CurrentExperience() : nullptr;
  // The reticle stays on only if the intro has played and the experience uses it; with no anchor
  // or no current experience it goes off.
  if (c && c->IntroPlayed() && c->usesReticle) return;  // the page's experiences use it
  ToggleReticle(false);
}

void ARBackButton::Clicked() {
  if (IScreen* screen = Service<IScreen>()) screen->SetSleepTimeout(-2);
  ExperienceControl::ClearController();
  // The fade's callback owns this copy, so it does not depend on the button still existing when
  // the fade ends.
  std::string scene = sceneName;
  if (ScreenFade* f = ScreenFade::Instance.get())
    f->FadeOut([scene] { Engine::Get().scenes().LoadScene(scene); });
}

}  // namespace bookar
