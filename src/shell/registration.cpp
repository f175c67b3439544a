#include "shell/registration.h"

#include "platform/content/registry.h"
#include "shell/screen_fade.h"

namespace bookar {

void RegisterShellComponents(ComponentRegistry& r) {
  r.Register<ScreenFade>("ScreenFade")
      .SingleInstance()
      .Field("fadeInOnStart", &ScreenFade::fadeInOnStart)
      .Field("fadeOutOnStart", &ScreenFade::fadeOutOnStart)
      .Field("fade", &ScreenFade::fade)
      .Field("fadeTime", &ScreenFade::fadeTime)
      .Field("timeBeforeFadeIn", &ScreenFade::timeBeforeFadeIn)
      .Operation("FadeIn", static_cast<void (ScreenFade::*)()>(&ScreenFade::FadeIn))
      .Operation("ClearScreenFade", &ScreenFade::ClearScreenFade)
      .Dump([](const ScreenFade& f, nlohmann::json& j) { j["isFading"] = f.isFading(); });
}

}  // namespace bookar
