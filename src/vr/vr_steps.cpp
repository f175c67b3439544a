/*
 * Provides the shared fade, load and countdown steps; both fades test UsableFade first and
 * otherwise continue directly.
 */
#include "vr/vr_steps.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "shell/screen_fade.h"

namespace bookar {

ScreenFade* UsableFade() {
  ScreenFade* f = ScreenFade::Instance.get();
  return f && f->fadeImage() && f->fade ? f : nullptr;
}

// Without a usable fade `then` runs before this returns, so callers must have their state in place
// before the call.
void FadeOutThen(std::function<void()> then) {
  if (ScreenFade* f = UsableFade())
    f->FadeOut(std::move(then));
  else if (then)
    then();
}

void FadeInThen(std::function<void()> then) {
  if (ScreenFade* f = UsableFade())
    f->FadeIn(std::move(then));
  else if (then)
    then();
}

void LoadSceneByName(const std::string& scene, const std::string& who) {
  if (Engine::Get().scenes().Has(scene))
    Engine::Get().scenes().LoadScene(scene);
  else
    Log::Error(Cat(who, ": no scene named \"", scene, "\" to load."));
}

// In the default rounding mode 2.5 shows as 2 and 3.5 as 4.
std::string CountdownNumber(float seconds) { return Cat(static_cast<long long>(std::nearbyint(seconds))); }

}  // namespace bookar
