#include "shell/screen_fade.h"

#include "platform/engine.h"
#include "platform/services/ui.h"
#include "platform/tween.h"

namespace bookar {

void ScreenFade::OnCreate() {
  if (!Instance.Claim(this)) return;
  if (Transform* t = fade.get()) fadeImage_ = t->GetComponent<UIImage>();
  if (fadeInOnStart)
    StartRoutine(FadeInAfter(timeBeforeFadeIn));
  else if (fadeOutOnStart)
    StartRoutine(FadeOutNow());
}

Routine ScreenFade::FadeInAfter(float seconds) {
  co_await WaitForSeconds(seconds);
  FadeIn();
}

Routine ScreenFade::FadeOutNow() {
  FadeOut(nullptr);
  co_await NextFrame();
}

namespace {
// The panel image's alpha from `from` to `to`, through weak handles (the
// scene may go first). The start is given, not read when the tween begins:
// a fade still running would have moved the alpha by then, and every fade
// runs its full range.
Tween TweenAlpha(UIImage& image, SceneObject& panel, float from, float to, float time) {
  Ref<UIImage> img(&image);
  return Engine::Get().tweens().Value(&panel, from, to, time, [img](float a) {
    if (UIImage* i = img.get()) i->color = ScreenFade::SetAlpha(i->color, a);
  });
}
}  // namespace

void ScreenFade::FadeOut(std::function<void()> callback) {
  if (isFading_) return;
  UIImage* image = fadeImage_.get();
  Transform* panel = fade.get();
  if (!image || !panel) return;
  image->color = SetAlpha(image->color, 0);
  panel->gameObject().SetActive(true);
  Ref<ScreenFade> self(this);
  TweenAlpha(*image, panel->gameObject(), 0, 1, fadeTime).SetOnComplete([self, callback] {
    if (callback) callback();
    if (ScreenFade* f = self.get()) f->isFading_ = false;
  });
}

void ScreenFade::FadeIn(std::function<void()> callback) {
  if (isFading_) return;
  UIImage* image = fadeImage_.get();
  Transform* panel = fade.get();
  if (!image || !panel) return;
  image->color = SetAlpha(image->color, 1);
  panel->gameObject().SetActive(true);
  Ref<ScreenFade> self(this);
  TweenAlpha(*image, panel->gameObject(), 1, 0, fadeTime).SetOnComplete([self, callback] {
    if (callback) callback();
    ScreenFade* f = self.get();
    if (!f) return;
    f->isFading_ = false;
    if (Transform* p = f->fade.get()) p->gameObject().SetActive(false);
  });
}

void ScreenFade::ClearScreenFade() {
  if (UIImage* image = fadeImage_.get()) image->color = SetAlpha(image->color, 0);
  isFading_ = false;
}

}  // namespace bookar
