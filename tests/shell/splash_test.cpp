// The start-up sequence: permissions, backend, device metrics, the menu.
#include "accounts/accounts_fixture.h"
#include "shell/splash_manager.h"
#include "vr/device_info_manager.h"

namespace bookar::testing {
namespace {

// The text the pop-up must show, compared character by character.
const char* const kMessage =
    "This app requires file and camera access to function. Please allow the requested permisisons to proceed.";

// Adds the splash scene to the accounts fixture, whose backend answers the device query. The tests
// drive the permission statuses and the pop-up's buttons, then follow the start-up through the
// log, the fade's alpha and the active scene.
class SplashTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    // The model is also the name of the document looked up in Devices, so a test that wants an
    // answer adds its document under this same name.
    services.application->SetDeviceModel("Maker Phone 7");
    services.application->SetStreamingAssetsPath(dir.path.string());
    engine.scenes().Register("Menu", [](Scene& s, std::string&) {
      s.CreateObject("MenuMarker");
      return true;
    });
  }

  // The splash: artwork under a fade panel, the pop-up (under `holder`
  // when given, which may be inactive) and the manager.
  void LoadSplash(bool popupParentActive = true) {
    // Wires up the pop-up and both managers by hand. The disclaimer and the splash manager stand
    // outside the canvas, so an inactive holder hides the pop-up without stopping their code.
    LoadScene("Splash", [this, popupParentActive](Scene& s) {
      SceneObject& canvas = s.CreateObject("Canvas");
      SceneObject& fadePanel = s.CreateObject("Fade", &canvas);
      fadeImage = &fadePanel.AddComponent<UIImage>();
      fadeImage->color = Color(0, 0, 0, 1);  // covers the artwork until the permissions are in
      SceneObject& holder = s.CreateObject("PopupHolder", &canvas);
      holder.SetActive(popupParentActive);
      SceneObject& popup = s.CreateObject("Popup", &holder);
      // The pop-up's own flag starts off, so finding it on means that the disclaimer has shown it.
      popup.SetActive(false);
      SceneObject& d = s.CreateObject("Disclaimer");
      disclaimer = &d.AddComponent<PermissionsDisclaimer>();
      disclaimer->errorPopup = &popup;
      disclaimer->errorTitle = &s.CreateObject("Title", &popup).AddComponent<Text>();
      disclaimer->errorMessage = &s.CreateObject("Message", &popup).AddComponent<Text>();
      SceneObject& b1 = s.CreateObject("Btn1", &popup);
      SceneObject& b2 = s.CreateObject("Btn2", &popup);
      disclaimer->errorBtn1 = &b1;
      disclaimer->errorBtn2 = &b2;
      disclaimer->errorBtn1Text = &b1.AddComponent<Text>();
      disclaimer->errorBtn2Text = &b2.AddComponent<Text>();
      SplashManager& m = s.CreateObject("Splash").AddComponent<SplashManager>();
      m.disclaimer = disclaimer;
      m.fade = &fadePanel.transform();
      m.scene = "Menu";
      popupObject = &popup;
    });
  }
  // Steps until `done`, up to `frames` frames; returns the game time then.
  template <typename F>
  double StepUntil(F done, int frames = 1200) {
    // The condition is tested before each step, so nothing runs if it already holds. Waiting for
    // the backend first makes its answers arrive on a predictable frame however busy the machine
    // is. The limit keeps a condition that is not met from hanging the test, and the check after
    // the loop then fails.
    for (int i = 0; i < frames && !done(); ++i) {
      backend->WaitForIdle();
      engine.Step();
    }
    EXPECT_TRUE(done());
    return engine.time().time;
  }
  bool InMenu() { return engine.scenes().ActiveSceneName() == "Menu"; }

  // These point into the splash scene and are not to be read once the menu has replaced it.
  PermissionsDisclaimer* disclaimer = nullptr;
  UIImage* fadeImage = nullptr;
  SceneObject* popupObject = nullptr;
};

TEST_F(SplashTest, WithBothPermissionsTheMenuLoadsFourSecondsAfterTheDeviceInformation) {
  AddDoc("Devices", {{"dpi", 420}}, "Maker Phone 7");
  LoadSplash();
  engine.Step();
  // Both permissions go out together in a single request. This is an ASSERT because the next line
  // indexes the list.
  ASSERT_EQ(services.permissions->requests().size(), 1u);
  EXPECT_EQ(services.permissions->requests()[0],
            (std::vector<std::string>{"android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.CAMERA"}));
  EXPECT_FALSE(popupObject->activeSelf());
  EXPECT_TRUE(DatabaseManager::initialized);
  double start = engine.time().time;
  // The later times are measured from this frame and not from the permissions, since the countdown
  // to the menu begins with the device information.
  double arrived = StepUntil([&] { return log.Contains("Downloaded DPI: 420"); });
  EXPECT_TRUE(fadeImage->color.a < 1);  // the splash fades in over 0.5 s
  StepUntil([&] { return engine.time().time >= start + 0.5; });
  EXPECT_FLOAT_EQ(fadeImage->color.a, 0);
  // Visible for 2 s, dark over the third, the menu at 4 s.
  StepUntil([&] { return engine.time().time >= arrived + 2.5; });
  // The fade to black runs from 2 s to 3 s after the information, so 2.5 s is halfway. The
  // tolerance of 0.05 allows for about three frames of it.
  EXPECT_NEAR(fadeImage->color.a, 0.5f, 0.05f);
  StepUntil([&] { return engine.time().time >= arrived + 3.05; });
  EXPECT_FLOAT_EQ(fadeImage->color.a, 1);
  EXPECT_FALSE(InMenu());
  double menu = StepUntil([&] { return InMenu(); });
  EXPECT_GE(menu - arrived, 4.0);
  // The scene change may take up to three frames beyond the four seconds, and the tiny extra term
  // absorbs rounding in the summed frame times.
  EXPECT_LE(menu - arrived, 4.0 + 3 * kStep + 1e-6);
  std::vector<std::string> texts = log.Texts();
  // Gives the position of a text's first appearance in the log, or the log's length when it is
  // absent. An absent text on the left of a comparison therefore fails it, and the chain below
  // also proves that the first three texts were logged.
  auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  EXPECT_LT(at("FOCUS UH?True"), at("Querying info for device: Maker Phone 7"));
  EXPECT_LT(at("Querying info for device: Maker Phone 7"), at("Downloaded info for device: Maker Phone 7"));
  EXPECT_LT(at("Downloaded info for device: Maker Phone 7"), at("Downloaded DPI: 420"));
  EXPECT_EQ(log.Count("FOCUS UH?True"), 1);
}

TEST_F(SplashTest, RefusalsShowThePopupThenOpenTheSettingsPageUntilGranted) {
  // Only the storage permission is refused: one of the two missing is enough to bring up the
  // pop-up.
  services.permissions->SetStatus(kPermissionWriteStorage, PermissionStatus::Denied);
  // Set before the scene loads so that the start-up logs the focus as False. The True logged later
  // shows that the focus is read afresh on a new demand.
  engine.SetFocus(false);
  LoadSplash();
  engine.Step();
  EXPECT_TRUE(log.Contains("FOCUS UH?False"));
  ASSERT_TRUE(popupObject->activeSelf());
  EXPECT_EQ(disclaimer->errorTitle->text, "Missing Permission(s)");
  EXPECT_EQ(disclaimer->errorMessage->text, kMessage);
  EXPECT_EQ(disclaimer->errorBtn1Text->text, "No");
  EXPECT_EQ(disclaimer->errorBtn2Text->text, "I Understand");
  EXPECT_TRUE(disclaimer->errorBtn1->activeSelf());
  EXPECT_TRUE(disclaimer->errorBtn2->activeSelf());
  EXPECT_TRUE(services.android->startedActivities().empty());  // not on the first refusal
  engine.RunFrames(30);  // the demand waits on the pop-up
  EXPECT_EQ(services.permissions->requests().size(), 1u);
  EXPECT_FALSE(DatabaseManager::initialized);

  engine.SetFocus(true);
  // Closing the pop-up releases the waiting demand and sets shouldOpenSettings, so a further
  // refusal leads to the settings page rather than only to the pop-up.
  disclaimer->ErrorBtn2Clicked();  // "I Understand"
  EXPECT_FALSE(popupObject->activeSelf());
  EXPECT_TRUE(disclaimer->shouldOpenSettings);
  // Two frames are enough for the demand to resume, ask a second time and handle the refusal.
  engine.RunFrames(2);
  EXPECT_EQ(services.permissions->requests().size(), 2u);
  EXPECT_TRUE(log.Contains("FOCUS UH?True"));
  ASSERT_EQ(services.android->startedActivities().size(), 1u);  // the second refusal opens the settings page
  const AndroidIntent& settings = services.android->startedActivities()[0];
  EXPECT_EQ(settings.action, "android.settings.APPLICATION_DETAILS_SETTINGS");
  EXPECT_EQ(settings.data, "package:com.bookar.headless");
  EXPECT_EQ(settings.categories, std::vector<std::string>{"android.intent.category.DEFAULT"});
  EXPECT_EQ(settings.flags, 268435456);
  EXPECT_TRUE(popupObject->activeSelf());  // shown again over it

  // Granted in the settings page; one more "I Understand" goes on.
  services.permissions->SetStatus(kPermissionWriteStorage, PermissionStatus::Granted);
  // The status alone changes nothing while the pop-up is up; the click lets the third request go
  // out. That one succeeds, so no second settings page opens and the start-up moves on to the
  // database and the device query.
  disclaimer->ErrorBtn2Clicked();
  engine.RunFrames(2);
  EXPECT_EQ(services.permissions->requests().size(), 3u);
  EXPECT_EQ(services.android->startedActivities().size(), 1u);
  EXPECT_FALSE(popupObject->activeSelf());
  EXPECT_TRUE(DatabaseManager::initialized);
  EXPECT_TRUE(log.Contains("Querying info for device: Maker Phone 7"));
  EXPECT_FALSE(services.application->quitRequested());
}

TEST_F(SplashTest, NoQuitsTheApp) {
  // ShouldAsk counts as a refusal just as Denied does, and here it is the camera that is missing.
  services.permissions->SetStatus(kPermissionCamera, PermissionStatus::ShouldAsk);
  LoadSplash();
  engine.Step();
  ASSERT_TRUE(popupObject->activeSelf());
  disclaimer->ErrorBtn1Clicked();
  EXPECT_TRUE(services.application->quitRequested());
  // Quitting is only requested, so the objects are still there to check, and the start-up has not
  // gone past the permissions.
  EXPECT_FALSE(DatabaseManager::initialized);
}

// The pop-up under an inactive parent still counts as shown: the demand
// waits on it instead of asking (and opening the settings page) every frame.
TEST_F(SplashTest, APopupUnderAnInactiveParentHoldsTheDemand) {
  services.permissions->SetStatus(kPermissionCamera, PermissionStatus::Denied);
  LoadSplash(/*popupParentActive=*/false);
  // Over twenty frames, a demand that judged the pop-up by its visibility in the hierarchy would
  // keep asking. One request and no settings page show that it goes by the pop-up's own flag.
  engine.RunFrames(20);
  EXPECT_EQ(services.permissions->requests().size(), 1u);
  EXPECT_TRUE(services.android->startedActivities().empty());
  // The warning is logged once for the showing, not once per waiting frame.
  EXPECT_EQ(log.Count("PermissionsDisclaimer: the pop-up Canvas/PopupHolder/Popup is shown but a parent of it is "
                      "inactive, so it cannot be seen."),
            1);
}

}  // namespace
}  // namespace bookar::testing
