/*
 * Declares to the component registry which shell components content can name, and under which
 * strings their members are reached. Each registration chains fields that content fills in,
 * operations that bindings call, and for some types a dump of runtime state. The loading panel's
 * picture list has its own codec, which reuses the plain vector codec and adds a minimum length.
 * That check happens while content is read, ahead of the menu's own check when its AR load starts.
 */
#include "shell/registration.h"

#include "platform/content/registry.h"
#include "platform/format.h"
#include "platform/services/ui.h"
#include "shell/main_menu.h"
#include "shell/screen_fade.h"
#include "shell/shell_utilities.h"
#include "shell/splash_manager.h"
#include "shell/split_binary_manager.h"

namespace bookar {

// The loading panel's pictures: an array of sprite names, at least four.
template <>
struct FieldCodec<LoadingPictures> {
  using Base = FieldCodec<std::vector<std::shared_ptr<const SpriteAsset>>>;
  // The specialization has to be visible before anything instantiates the codec for
  // LoadingPictures. Deriving from the vector is not enough to select the vector's codec, since
  // template specializations match the exact type, hence the explicit Base.
  static std::string Name() { return "an array of at least 4 sprite names"; }
  // Reads the list as a plain vector of sprites, then checks its length. Three good names give one
  // error ending in "found 3"; four or more pass.
  static void Read(const nlohmann::json& j, LoadingPictures& out, LoadContext& ctx, const std::string& path) {
    // The context's count may already include errors from elsewhere, so only a change from this
    // value shows that this list failed to read.
    std::size_t before = ctx.ErrorCount();
    Base::Read(j, out, ctx, path);
    // The length is judged only if the read added no error, so a list already reported as bad does
    // not get a second message about its size.
    if (ctx.ErrorCount() == before && out.size() < LoadingPictures::kRequired)
      ctx.Error(path, Cat("the loading panel needs at least ", LoadingPictures::kRequired,
                          " pictures (the first, then one per progress stage), found ", out.size()));
  }
  // LoadingPictures derives from the vector, so it binds to the base codec's parameter directly;
  // the minimum length is not checked on writing.
  static nlohmann::json Write(const LoadingPictures& v) { return Base::Write(v); }
};

// The quoted strings are the names content uses, independent of the C++ identifiers, so changing
// one breaks content that still has the old name. A member left out here cannot be named through
// this registration. Where a method is overloaded, its address alone is ambiguous, so a
// static_cast picks the signature: FadeIn without a callback, and the two SetMode forms, which
// need two different names.
void RegisterShellComponents(ComponentRegistry& r) {
  // ScreenFade's OnCreate claims the static Instance and does nothing more if the claim fails,
  // which matches the single-instance mark. FadeOut takes a callback and is not offered as an
  // operation; code such as the menus' fading loads calls it.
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

  // Start-up.
  r.Register<PermissionsDisclaimer>("PermissionsDisclaimer")
      .Field("errorPopup", &PermissionsDisclaimer::errorPopup)
      .Field("errorTitle", &PermissionsDisclaimer::errorTitle)
      .Field("errorMessage", &PermissionsDisclaimer::errorMessage)
      .Field("errorBtn1", &PermissionsDisclaimer::errorBtn1)
      .Field("errorBtn2", &PermissionsDisclaimer::errorBtn2)
      .Field("errorBtn1Text", &PermissionsDisclaimer::errorBtn1Text)
      .Field("errorBtn2Text", &PermissionsDisclaimer::errorBtn2Text)
      .Operation("ErrorBtn1Clicked", &PermissionsDisclaimer::ErrorBtn1Clicked)
      .Operation("ErrorBtn2Clicked", &PermissionsDisclaimer::ErrorBtn2Clicked)
      .Operation("ProceedToSettings", &PermissionsDisclaimer::ProceedToSettings)
      .Dump([](const PermissionsDisclaimer& d, nlohmann::json& j) { j["shouldOpenSettings"] = d.shouldOpenSettings; });
  r.Register<SplashManager>("SplashManager")
      .Field("disclaimer", &SplashManager::disclaimer)
      .Field("fade", &SplashManager::fade)
      .Field("scene", &SplashManager::scene)
      .Operation("startFade", &SplashManager::startFade)
      .Operation("gotoScene", &SplashManager::gotoScene);

  // Menus. Bindings name one operation each, so the mixed-mode button's
  // SetMode() is bound as "SetMixedMode".
  r.Register<MainMenuManager>("MainMenuManager")
      .Field("arScene", &MainMenuManager::arScene)
      .Field("loadingPanel", &MainMenuManager::loadingPanel)
      .Field("modePanel", &MainMenuManager::modePanel)
      .Field("maxPhoneDiagonal", &MainMenuManager::maxPhoneDiagonal)
      .Field("image", &MainMenuManager::image)
      .Field("textures", &MainMenuManager::textures)
      .Field("stage1", &MainMenuManager::stage1)
      .Field("stage2", &MainMenuManager::stage2)
      .Field("stage3", &MainMenuManager::stage3)
      .Operation("SelectMode", &MainMenuManager::SelectMode)
      .Operation("SetMode", static_cast<void (MainMenuManager::*)(bool)>(&MainMenuManager::SetMode))
      .Operation("SetMixedMode", static_cast<void (MainMenuManager::*)()>(&MainMenuManager::SetMode))
      .Operation("GoToAR", &MainMenuManager::GoToAR)
      .Operation("LoadScene", &MainMenuManager::LoadScene)
      .Dump([](const MainMenuManager& m, nlohmann::json& j) {
        // A static member, so it is read through the class and not through m. It is runtime state
        // that the menu sets itself, and it is dumped without being a content field.
        j["fadeInOnStart"] = MainMenuManager::fadeInOnStart;
        j["loadStarted"] = m.loadStarted();
        // The index of the last picture applied, not the raw progress: with the default stages and
        // a full list, a progress of 0.6 shows as 2.
        j["loadingPicture"] = m.loadingPicture();
      });
  // SetMode here takes "full screen", so true means no stereo, while the same operation name on
  // MainMenuManager takes "headset", where true means stereo. A binding moved from one type to the
  // other needs its argument inverted.
  r.Register<MainMenu>("MainMenu")
      .Field("arScene", &MainMenu::arScene)
      .Field("loadingPanel", &MainMenu::loadingPanel)
      .Field("arWarningPanel", &MainMenu::arWarningPanel)
      .Operation("GoToAR", &MainMenu::GoToAR)
      .Operation("LoadScene", &MainMenu::LoadScene)
      .Operation("SetMode", &MainMenu::SetMode);
  // LoadScene loads at once; LoadSceneFadeOut goes through the scene's ScreenFade and falls back
  // to a direct load, with a warning, when there is none.
  r.Register<SimpleSceneLoad>("SimpleSceneLoad")
      .Operation("LoadScene", &SimpleSceneLoad::LoadScene)
      .Operation("LoadSceneFadeOut", &SimpleSceneLoad::LoadSceneFadeOut);
  // The first two operations take a number and build the scene name from it, so 7 becomes
  // "ScienceAR_07" or "ChemestryAR_07"; gotoScene takes the complete name.
  r.Register<ExperimentMenuManager>("ExperimentMenuManager")
      .Operation("gotoARScene", &ExperimentMenuManager::gotoARScene)
      .Operation("gotoARSceneChemestry", &ExperimentMenuManager::gotoARSceneChemestry)
      .Operation("gotoScene", &ExperimentMenuManager::gotoScene);
  r.Register<photoInstructionsManager>("photoInstructionsManager")
      .Operation("gotoScene", &photoInstructionsManager::gotoScene);

  // Shell utilities.
  r.Register<TextWithAnimatedDots>("TextWithAnimatedDots")
      .Field("baseText", &TextWithAnimatedDots::baseText)
      .Field("timeoutBetweenDots", &TextWithAnimatedDots::timeoutBetweenDots)
      .Field("dotCount", &TextWithAnimatedDots::dotCount);
  // Registered with no fields or operations, so content can name the type but has nothing here to
  // set or call on it.
  r.Register<ScreenSleepControl>("ScreenSleepControl");
  // The type name is spelled this way in both the class and the string; content has to use the
  // same spelling.
  r.Register<LoopingBackgoundAudio>("LoopingBackgoundAudio")
      .Field("audioName", &LoopingBackgoundAudio::audioName)
      .Field("fadeOutTime", &LoopingBackgoundAudio::fadeOutTime)
      .Operation("PlayAudio", &LoopingBackgoundAudio::PlayAudio)
      .Operation("StopAudio", &LoopingBackgoundAudio::StopAudio)
      .Operation("TrackingLost", &LoopingBackgoundAudio::TrackingLost);
  r.Register<SimpleOpenURL>("SimpleOpenURL").Operation("OpenURL", &SimpleOpenURL::OpenURL);

  // Data copy.
  r.Register<SplitBinaryManager>("SplitBinaryManager")
      .Field("dataFileName", &SplitBinaryManager::dataFileName)
      .Field("sceneName", &SplitBinaryManager::sceneName)
      .Field("uriText", &SplitBinaryManager::uriText)
      .Field("targetFilePathText", &SplitBinaryManager::targetFilePathText)
      .Field("errorText", &SplitBinaryManager::errorText);
}

}  // namespace bookar
