// The three viewing settings choosing the cameras of the AR and the VR
// scenes, and the headset-device switch.
#include "platform/services/xr_device.h"
#include "vr/stereo_ar_helper.h"
#include "vr_fixture.h"

namespace bookar::testing {
namespace {

// Runs scenes under the three settings and checks what the static flags of XRHelper lead to: which
// camera object is active, where the AR camera renders and which camera the back button gets.
// Choose writes the flags before a scene is built, because the cameras are expected to be switched
// as soon as the load is over. The device test leaves Choose out: it puts a new headless device in
// the services for each case and reads its counters.
constexpr Setting kSettings[] = {Setting::HandHeld, Setting::Headset, Setting::Mixed};

class ViewingSettingTest : public VrTest {};

TEST_F(ViewingSettingTest, TheArSceneUsesTheRigOnlyInTheHeadsetSetting) {
  for (Setting s : kSettings) {
    Choose(s);
    Camera* arCamera = nullptr;
    SceneObject* rigObject = nullptr;
    auto texture = std::make_shared<RenderTexture>(1024, 512, 24);
    LoadScene(SettingName(s), [&](Scene& sc) {
      auto& cam = sc.CreateObject("ARCamera");
      arCamera = &cam.AddComponent<Camera>();
      rigObject = &sc.CreateObject("StereoRig");
      auto& h = sc.CreateObject("Stereo").AddComponent<StereoARHelper>();
      h.arCamera = arCamera;
      h.arRenderTexture = texture;
      h.stereoCameraRig = rigObject;
    });
    // The mixed setting also makes XRHelper::IsStereo() true, so the expected value compares with
    // Headset itself.
    bool headset = s == Setting::Headset;
    EXPECT_EQ(rigObject->activeSelf(), headset) << SettingName(s);
    EXPECT_EQ(arCamera->targetTexture == texture, headset) << SettingName(s);
    // Differing from `texture` could also mean some other target; hand-held and mixed must leave
    // the camera with none.
    if (!headset) { EXPECT_EQ(arCamera->targetTexture, nullptr) << SettingName(s); }
  }
}

TEST_F(ViewingSettingTest, AVrSceneActivatesTheCameraOfTheSettingAndHandsItToTheBackButton) {
  for (Setting s : kSettings) {
    Choose(s);
    BuildVrScene({});
    bool stereo = s != Setting::HandHeld;  // the mixed setting plays no part in VR scenes
    SceneObject& mono = monoCam->gameObject();
    SceneObject& st = rig->gameObject();
    EXPECT_EQ(mono.activeSelf(), !stereo) << SettingName(s);
    EXPECT_EQ(st.activeSelf(), stereo) << SettingName(s);
    EXPECT_EQ(helper->mainCamera(), stereo ? &st : &mono) << SettingName(s);
    EXPECT_EQ(StereoVRHelper::Instance(), helper);
    engine.Step();  // the scene starts
    // The camera choice is settled by the load, but the button receives its transform only once
    // the scene has started, hence the step before this check.
    EXPECT_EQ(back->cameraTransform.get(), &helper->mainCamera()->transform()) << SettingName(s);
    EXPECT_TRUE(reticle->isOn) << SettingName(s);
  }
}

TEST_F(ViewingSettingTest, TheInstanceOfAnUnloadedSceneCountsAsNone) {
  BuildVrScene({});
  ASSERT_EQ(StereoVRHelper::Instance(), helper);
  LoadScene("Empty", [](Scene&) {});
  EXPECT_EQ(StereoVRHelper::Instance(), nullptr);
  EXPECT_EQ(VrBackButton::instance(), nullptr);
}

TEST_F(ViewingSettingTest, TheSettingOutlivesSceneLoadsUntilTheMenuSetsItAgain) {
  Choose(Setting::Mixed);
  BuildVrScene({});
  LoadScene("Other", [](Scene&) {});
  EXPECT_TRUE(XRHelper::IsStereo());
  EXPECT_TRUE(XRHelper::mixedMode);
  Choose(Setting::HandHeld);
  EXPECT_FALSE(XRHelper::IsStereo());
  EXPECT_FALSE(XRHelper::mixedMode);
}

TEST_F(ViewingSettingTest, SetXRModeLoadsTheDeviceOnlyWhenItsNameDiffers) {
  LoadScene("Any", [](Scene&) {});
  struct Case {
    const char* loaded;
    XRHelper::XRMode mode;
    std::vector<std::string> requests;
    bool enabled;
    int framesToSwitch;
  };
  // With framesToSwitch 0 the callback must run before SetXRMode returns. The value 7 matches no
  // case with a name: it requests no device, yet its callback still takes one frame. Leaving
  // "Cardboard" for NONE requests the empty name and ends disabled.
  for (Case c : {Case{"", XRHelper::XRMode::CARDBOARD, {"Cardboard"}, true, 1},
                 Case{"cardBOARD", XRHelper::XRMode::CARDBOARD, {}, false, 0},  // names compared ignoring case
                 Case{"Cardboard", XRHelper::XRMode::NONE, {""}, false, 1},
                 Case{"", XRHelper::XRMode::NONE, {}, false, 0},
                 Case{"", static_cast<XRHelper::XRMode>(7), {}, false, 1}}) {
    auto xr = std::make_shared<HeadlessXRDevice>();
    xr->SetLoadedDevice(c.loaded);
    engine.services().Set<IXRDevice>(xr);
    int switched = 0;
    XRHelper::SetXRMode(c.mode, [&] { ++switched; });
    engine.RunFrames(c.framesToSwitch);
    EXPECT_EQ(switched, 1) << c.loaded;
    EXPECT_EQ(xr->loadRequests(), c.requests) << c.loaded;
    EXPECT_EQ(xr->enabled(), c.enabled) << c.loaded;
    // The enabled flag is written just once, and only in the cases that request a device.
    EXPECT_EQ(xr->enableChanges(), c.requests.empty() ? 0 : 1) << c.loaded;
    engine.Step();
    EXPECT_EQ(scene().FindPath("XRHelper"), nullptr) << "the temporary object is gone";
  }
}

}  // namespace
}  // namespace bookar::testing
