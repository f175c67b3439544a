#pragma once
// The splash scene: the permissions the app needs, the backend connection,
// the device metrics, then the next scene.
#include <functional>
#include <string>

#include "platform/object.h"
#include "platform/scene_object.h"

namespace bookar {

class Text;

// The permission pop-up of the splash, and the demand that ends only when
// both permissions are granted (or the user quits).
class PermissionsDisclaimer : public Component {
 public:
  Ref<SceneObject> errorPopup;
  Ref<Text> errorTitle, errorMessage;
  Ref<SceneObject> errorBtn1, errorBtn2;
  Ref<Text> errorBtn1Text, errorBtn2Text;
  std::function<void()> btn1Action, btn2Action;
  bool shouldOpenSettings = false;

  // A staged routine; the caller runs it on its own component.
  Routine DemandPermissions();
  void DisplayErrorPopup(const std::string& title, const std::string& message, std::function<void()> btn1Act,
                         std::function<void()> btn2Act, const std::string& btn1Title, const std::string& btn2Title);
  void ErrorBtn1Clicked();
  void ErrorBtn2Clicked();
  void ProceedToSettings();

  // The pop-up as the demand waits on it: its own shown state, so a pop-up
  // under an inactive parent still holds the demand (and is reported).
  bool PopupShown() const;
};

// Opens the OS settings page of this app (an Android activity started in
// a new task; the app keeps running underneath).
void OpenAppSettingsPage();

class SplashManager : public Component {
 public:
  Ref<PermissionsDisclaimer> disclaimer;
  Ref<Transform> fade;  // the splash's own fade panel (an image)
  std::string scene;

  void startFade();
  void gotoScene();

 protected:
  void OnStart() override;

 private:
  Routine StartUp();
  Routine InvokeAfter(double seconds, void (SplashManager::*what)());
  void TweenFadeAlpha(float to, double seconds);
};

}  // namespace bookar
