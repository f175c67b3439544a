#pragma once
// A VR scene built in code: the stereo set-up (mono camera, stereo rig with
// two eye cameras), the warning panel with its two countdown labels, the
// VR back button, the gaze reticle and a screen fade, on the headless
// services with the screen's DPI stored.
#include <functional>
#include <memory>

#include "ar/gaze.h"
#include "platform/assets.h"
#include "platform/preferences.h"
#include "platform/services/headless.h"
#include "platform/services/rendering.h"
#include "platform/services/ui.h"
#include "shell/screen_fade.h"
#include "support/engine_test.h"
#include "vr/cardboard_rig.h"
#include "vr/device_info_manager.h"
#include "vr/head_tracking.h"
#include "vr/registration.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/xr_helper.h"

namespace bookar::testing {

// A small clip of `seconds` (the headless player plays it in game time).
inline std::shared_ptr<const VideoClipAsset> Clip(const std::string& name, double seconds = 2) {
  auto c = std::make_shared<VideoClipAsset>();
  c->name = name;
  c->duration = seconds;
  c->width = 8;
  c->height = 4;
  c->frameRate = 10;
  return c;
}

enum class Setting { HandHeld, Headset, Mixed };

inline const char* SettingName(Setting s) {
  return s == Setting::HandHeld ? "hand-held" : s == Setting::Headset ? "headset" : "mixed";
}

// As the main menu writes it.
inline void Choose(Setting s) {
  switch (s) {
    case Setting::HandHeld: XRHelper::mixedMode = false; XRHelper::SetStereoMode(false); break;
    case Setting::Headset: XRHelper::mixedMode = false; XRHelper::SetStereoMode(true); break;
    case Setting::Mixed: XRHelper::SetStereoMode(true); XRHelper::mixedMode = true; break;
  }
}

// A component that runs routines handed to it, as a VR scene controller runs BackToMono.
struct Caller : Component {};

class VrTest : public EngineTest {
 protected:
  void SetUp() override {
    services = InstallHeadlessServices(engine);
    prefs = std::make_shared<Preferences>();
    engine.services().Set<Preferences>(prefs);
  }

  // A screen of `widthInches` x `heightInches` at a stored DPI of 400.
  void Screen(float widthInches, float heightInches, int dpi = 400) {
    prefs->SetInt(kDeviceDpiKey, dpi);
    services.screen->SetSize(static_cast<int>(widthInches * 400), static_cast<int>(heightInches * 400));
  }

  struct Options {
    bool fade = true;
    float warningSeconds = 7;
    std::function<void(Scene&)> extra;  // more content, built last
  };
  void BuildVrScene(Options o) {
    LoadScene("VR", [&, o](Scene& s) {
      auto& mono = s.CreateObject("MonoCamera");
      mono.SetTag("MainCamera");
      monoCam = &mono.AddComponent<Camera>();
      auto& stereo = s.CreateObject("StereoCamera");
      auto& left = s.CreateObject("LeftEye", &stereo);
      auto& right = s.CreateObject("RightEye", &stereo);
      leftEye = &left.AddComponent<Camera>();
      rightEye = &right.AddComponent<Camera>();
      rig = &stereo.AddComponent<JoogleCardboardRig>();
      rig->leftEyeCamera = leftEye;
      rig->rightEyeCamera = rightEye;

      auto& canvas = s.CreateObject("Canvas");
      auto& warning = s.CreateObject("VRWarning", &canvas);
      warning.SetActive(false);
      count1 = &s.CreateObject("Count1", &warning).AddComponent<Text>();
      count2 = &s.CreateObject("Count2", &warning).AddComponent<Text>();
      auto& reticleObject = s.CreateObject("Reticle", &canvas);
      reticle = &reticleObject.AddComponent<GazeReticle>();
      reticle->isOn = false;
      if (o.fade) {
        auto& panel = s.CreateObject("Fade", &canvas);
        panel.SetActive(false);
        fadeImage = &panel.AddComponent<UIImage>();
        fade = &canvas.AddComponent<ScreenFade>();
        fade->fade = &panel.transform();
      }

      auto& holder = s.CreateObject("BackHolder");
      auto& button = s.CreateObject("BackButton", &holder);
      button.SetActive(false);
      backClick = &button.AddComponent<ReticleInteraction>();
      back = &holder.AddComponent<VrBackButton>();

      auto& helperObject = s.CreateObject("Stereo");
      helper = &helperObject.AddComponent<StereoVRHelper>();
      helper->monoCamera = &mono;
      helper->stereoCamera = &stereo;
      helper->vrWarning = &warning;
      helper->countDown1 = count1;
      helper->countDown2 = count2;
      helper->warningSeconds = o.warningSeconds;
      caller = &s.CreateObject("Controller").AddComponent<Caller>();
      if (o.extra) o.extra(s);
    });
  }

  HeadlessServiceSet services;
  std::shared_ptr<Preferences> prefs;
  Camera* monoCam = nullptr;
  Camera* leftEye = nullptr;
  Camera* rightEye = nullptr;
  JoogleCardboardRig* rig = nullptr;
  Text* count1 = nullptr;
  Text* count2 = nullptr;
  GazeReticle* reticle = nullptr;
  ScreenFade* fade = nullptr;
  UIImage* fadeImage = nullptr;
  VrBackButton* back = nullptr;
  ReticleInteraction* backClick = nullptr;
  StereoVRHelper* helper = nullptr;
  Caller* caller = nullptr;
};

}  // namespace bookar::testing
