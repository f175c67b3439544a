#pragma once
// The full-screen fade of a scene: tweens the alpha of one panel image.
#include <functional>

#include "platform/single_instance.h"
#include "platform/scene_object.h"

namespace bookar {

class UIImage;

class ScreenFade : public Component {
 public:
  static inline SingleInstance<ScreenFade> Instance;

  bool fadeInOnStart = false;
  bool fadeOutOnStart = false;
  Ref<Transform> fade;
  float fadeTime = 0.5f;
  float timeBeforeFadeIn = 0;

  UIImage* fadeImage() const { return fadeImage_.get(); }
  // Nothing sets it: every fade request starts its tween (chained fades rely on it).
  bool isFading() const { return isFading_; }

  void FadeOut(std::function<void()> callback);
  void FadeIn() { FadeIn(nullptr); }
  void FadeIn(std::function<void()> callback);
  void ClearScreenFade();
  static Color SetAlpha(Color c, float a) {
    c.a = a;
    return c;
  }

 protected:
  void OnCreate() override;
  void OnDestroy() override { Instance.Release(this); }

 private:
  Routine FadeInAfter(float seconds);
  Routine FadeOutNow();
  Ref<UIImage> fadeImage_;
  bool isFading_ = false;
};

}  // namespace bookar
