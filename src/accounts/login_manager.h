#pragma once
// The login screen of the menu: sign-in with e-mail and password, the app's
// registration in "Apps", the child list and the child selection, remembered
// under the stored preference "LastSelectedChild".
#include "platform/class_wide_state.h"
#include <optional>
#include <string>

#include "accounts/progress_data.h"
#include "platform/document_store.h"
#include "platform/scene_object.h"
#include "platform/services/ui.h"

namespace bookar {

class ChildBox;

// Texts the screen shows in its error label.
inline constexpr const char* kEnterEmailText = "Please enter a valid email.";
inline constexpr const char* kVerifyEmailText = "Please verify your email address";
inline constexpr const char* kShortPasswordText = "Please enter a password that is at least 8 characters.";
inline constexpr const char* kNoAccountText =
    "We were unable to locate the account, please verify your information or create your account in the parent portal.";
inline constexpr const char* kWrongPasswordShownText = "The password is incorrect.";
inline constexpr const char* kProgressNotLoadedText =
    "We could not load this child's progress. Please try again later.";

inline constexpr const char* kLastSelectedChildKey = "LastSelectedChild";

class LoginManager : public Component {
 public:
  // The last login screen created (empty once its scene is gone).
  static inline Ref<LoginManager> instance;
  // The appName of the last login screen created, still known after its
  // scene is gone (the progress code needs it in every scene).
  static const std::string& AppName() { return lastAppName_; }

  Ref<InputField> emailIF, pwordIF;
  Ref<Text> errorMessage;
  Ref<SceneObject> loginBtn, childSelectBtn;
  Ref<SceneObject> loginPanel, childPanel;
  Ref<SceneObject> childListHolder;  // its children are the child-box slots
  std::string appName;
  Ref<SceneObject> loginBlocker, loadingBlocker;
  Ref<SceneObject> selectedChild;  // runtime
  bool switchingChild = false;     // runtime

  void LoginParent();
  void RecheckChild();
  void SetSelectedChild(SceneObject* childBox, const std::string& childDocId);
  void LoginDone();
  void DisplayErrorPopup(const std::string& header, const std::string& message);
  // The child's progress could not be loaded: tell the parent, clear the blockers.
  void ProgressLoadFailed();

  // Forgets the class-wide state (a new run in the same process: tests).
  static void ResetState();

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  void CheckForExistingUser();
  void LoginFailed(const std::string& errorText);
  void LoginSuccess();
  void RetrieveAppList();
  void RegisterNewApp(const DocumentRef& appRef, DocMap newAppReg);
  void RetrieveChildrenNicknames();
  void PopulateChildList();
  void SwitchChild();
  void FinishedSwitchingChild();
  void ShowSignedIn(bool signedIn);
  static ChildBox* BoxOf(SceneObject* slot);

  static inline std::string lastAppName_;
};

class ChildBox : public Component {
 public:
  Ref<Text> childNickTxt;
  Ref<UIImage> bgImage;
  std::optional<ChildData> childData;  // empty until the slot is set up

  void SetupBox(const ChildData& boxChildData, bool selectedChild);
  void SelectChild();
  bool CheckId(const std::string& idToCheck) const;
  void SetBaseColor();
  void SetSelectedColor();
};

inline constexpr Color kChildBoxBaseColor{1, 1, 1, 1};
inline constexpr Color kChildBoxSelectedColor{0, 1, 46.0f / 255.0f, 1};

// Put back when an engine starts (see platform/class_wide_state.h).
inline const bool kLoginStateReset = ClassWideState::Add(&LoginManager::ResetState);

}  // namespace bookar
