/*
 * StartUp drives the splash as one routine: it waits for the disclaimer's demand, connects the
 * database, reveals the picture, waits for the DPI lookup, then times the fade to dark and the
 * scene change. The demand alternates between a permission request and a pop-up. The pop-up's
 * second button steers it through two pieces of state only: whether errorPopup is shown, and
 * shouldOpenSettings. A missing disclaimer, or one that vanishes during the demand, ends the
 * start-up before the database is touched.
 */
#include "shell/splash_manager.h"

#include "accounts/database_manager.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"
#include "platform/services/permissions.h"
#include "platform/services/ui.h"
#include "platform/tween.h"
#include "vr/device_info_manager.h"

namespace bookar {

namespace {

void SetText(const Ref<Text>& t, const std::string& text) {
  if (Text* p = t.get()) p->text = text;
}

void QuitApp() {
  if (IApplication* app = Service<IApplication>()) app->Quit();
}

}  // namespace

// ---- PermissionsDisclaimer ----------------------------------------------------

bool PermissionsDisclaimer::PopupShown() const {
  // A pop-up that is unset or destroyed counts as not shown, so a wait on it ends instead of
  // hanging.
  SceneObject* p = errorPopup.get();
  return p && p->activeSelf();
}

// Each round asks for both permissions and returns once both are granted. Otherwise it shows the
// pop-up, waits until that is hidden, and asks again, which also picks up a change the user made
// in the settings page.
Routine PermissionsDisclaimer::DemandPermissions() {
  Ref<PermissionsDisclaimer> self(this);
  // A plain pointer for the waits (a condition may hold no owning capture);
  // `self` in this frame keeps the token alive.
  const LifeToken* alive = self.token().get();
  // Lives outside the loop so that the warning about an inactive parent is logged once per demand,
  // not once per round.
  bool warnedHidden = false;
  while (true) {
    IApplication* app = Service<IApplication>();
    Log::Info(Cat("FOCUS UH?", app ? app->isFocused() : Engine::Get().focused()));
    IPermissions* permissions = Service<IPermissions>();
    if (!permissions) {
      Log::Warning("There is no permission service: the permissions are taken as granted.");
      co_return;
    }
    std::vector<PermissionStatus> answers = permissions->Request({kPermissionWriteStorage, kPermissionCamera});
    // Starting from the count matters: an empty or short answer list has no refusal in it and
    // would otherwise pass as granted.
    bool granted = answers.size() == 2;
    for (PermissionStatus s : answers) granted = granted && s == PermissionStatus::Granted;
    if (granted) co_return;
    // False in the first round, so a first refusal brings up only the pop-up. "I Understand" sets
    // it, and if the next request is refused too, the settings page opens and the pop-up is shown
    // again for the return. It stays set for later rounds.
    if (shouldOpenSettings) OpenAppSettingsPage();
    DisplayErrorPopup("Missing Permission(s)",
                      "This app requires file and camera access to function. Please allow the requested permisisons "
                      "to proceed.",
                      QuitApp,
                      [self] {
                        if (PermissionsDisclaimer* d = self.get()) d->ProceedToSettings();
                      },
                      "No", "I Understand");
    if (!errorPopup) {
      // Nothing can answer: the app stays here rather than asking every frame.
      Log::Error(Cat("PermissionsDisclaimer on ", gameObject().Path(),
                     ": there is no errorPopup to show; the permissions cannot be asked again."));
      co_await WaitUntil([] { return false; });
      co_return;
    }
    if (!errorPopup->activeInHierarchy() && !warnedHidden) {
      warnedHidden = true;
      Log::Warning(Cat("PermissionsDisclaimer: the pop-up ", errorPopup->Path(),
                       " is shown but a parent of it is inactive, so it cannot be seen."));
    }
    // The life token is tested before PopupShown because that call reads this component's members,
    // which are gone once it is destroyed.
    co_await WaitWhile([this, alive] { return alive->target && PopupShown(); });
    // The next round would use members again, so a destroyed component has to leave here; StartUp
    // then finds its disclaimer empty.
    if (!alive->target) co_return;
  }
}

// A button is visible only if it has an action. Texts and actions of an earlier pop-up are
// overwritten before the panel is activated, so it appears with its new content already in place.
void PermissionsDisclaimer::DisplayErrorPopup(const std::string& title, const std::string& message,
                                              std::function<void()> btn1Act, std::function<void()> btn2Act,
                                              const std::string& btn1Title, const std::string& btn2Title) {
  SetActiveIfSet(errorBtn1, static_cast<bool>(btn1Act));
  SetActiveIfSet(errorBtn2, static_cast<bool>(btn2Act));
  btn1Action = std::move(btn1Act);
  btn2Action = std::move(btn2Act);
  SetText(errorBtn1Text, btn1Title);
  SetText(errorBtn2Text, btn2Title);
  SetText(errorTitle, title);
  SetText(errorMessage, message);
  SetActiveIfSet(errorPopup, true);
}

// A copy runs: the action may show another pop-up, which replaces it.
void PermissionsDisclaimer::ErrorBtn1Clicked() {
  if (auto action = btn1Action) action();
}
void PermissionsDisclaimer::ErrorBtn2Clicked() {
  if (auto action = btn2Action) action();
}

// Hiding the pop-up is what releases the wait in DemandPermissions; the flag takes effect in the
// round that follows.
void PermissionsDisclaimer::ProceedToSettings() {
  SetActiveIfSet(errorPopup, false);
  shouldOpenSettings = true;
}

void OpenAppSettingsPage() {
  IAndroidBridge* android = Service<IAndroidBridge>();
  if (!android) {
    Log::Warning("There is no Android activity: the app's settings page cannot be opened.");
    return;
  }
  AndroidIntent intent;
  intent.action = "android.settings.APPLICATION_DETAILS_SETTINGS";
  // This settings action shows the page of the package named in its data, so the app passes its
  // own package name.
  intent.data = AndroidUriFromParts("package", android->packageName(), "");
  intent.categories = {"android.intent.category.DEFAULT"};
  intent.flags = kIntentFlagNewTask;
  android->StartActivity(intent);
}

// ---- SplashManager --------------------------------------------------------------

void SplashManager::OnStart() { StartRoutine(StartUp()); }

Routine SplashManager::StartUp() {
  PermissionsDisclaimer* d = disclaimer.get();
  if (!d) {
    Log::Error(Cat("SplashManager on ", gameObject().Path(),
                   ": there is no disclaimer, so the permissions cannot be asked; the app stops here."));
    co_return;
  }
  // The demand runs on this component, not on the disclaimer, so the disclaimer can disappear
  // while the routine is still running; hence the second check of it below.
  RoutineHandle demand = StartRoutine(d->DemandPermissions());
  co_await WaitForRoutine(demand);
  if (!disclaimer) {
    // The demand ended with its pop-up gone, not with the permissions granted.
    Log::Error(Cat("SplashManager on ", gameObject().Path(), ": the disclaimer is gone; the app stops here."));
    co_return;
  }
  // Has to come before the device lookup, which reads DatabaseManager::db and reports an error
  // when there is no connection.
  DatabaseManager::Initialize();
  // Alpha 0 makes the panel transparent and so reveals the splash; startFade later brings it back
  // to 1 to cover it.
  TweenFadeAlpha(0, 0.5);
  RoutineHandle download = StartRoutine(DeviceInfoManager::DownloadDeviceInfo());
  // The splash stays up for as long as the lookup takes. A failed or cancelled read also ends this
  // wait, so it does not block the next scene.
  co_await WaitForRoutine(download);
  // Both counted from now: visible 2 s, dark over the third, the next scene at 4 s.
  StartRoutine(InvokeAfter(2, &SplashManager::startFade));
  StartRoutine(InvokeAfter(4, &SplashManager::gotoScene));
}

Routine SplashManager::InvokeAfter(double seconds, void (SplashManager::*what)()) {
  co_await WaitForSeconds(seconds);
  (this->*what)();
}

void SplashManager::TweenFadeAlpha(float to, double seconds) {
  Transform* panel = fade.get();
  UIImage* image = panel ? panel->GetComponent<UIImage>() : nullptr;
  if (!image) {
    Log::Warning(Cat("SplashManager on ", gameObject().Path(), ": the fade panel has no image to fade."));
    return;
  }
  // The tween may outlast the image, so both accessors go through a Ref: the getter then returns
  // white and the setter does nothing.
  Ref<UIImage> img(image);
  Engine::Get().tweens().AlphaOf(
      &panel->gameObject(), [img] { return img ? img->color : Color::White(); },
      [img](Color c) {
        if (UIImage* i = img.get()) i->color = c;
      },
      to, seconds);
}

void SplashManager::startFade() { TweenFadeAlpha(1, 1); }

// Called at 4 s, when the one-second fade begun at 2 s has covered the screen. With no scene name
// the app stays on the dark splash.
void SplashManager::gotoScene() {
  if (scene.empty()) {
    Log::Error(Cat("SplashManager on ", gameObject().Path(), ": no scene to load after the splash."));
    return;
  }
  Engine::Get().scenes().LoadScene(scene);
}

}  // namespace bookar
