#include "vr/registration.h"

#include "platform/content/builtin_components.h"
#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/services/rendering.h"
#include "platform/services/ui.h"
#include "vr/camera_helpers.h"
#include "vr/cardboard_rig.h"
#include "vr/head_tracking.h"
#include "vr/stereo_ar_helper.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_back_button.h"
#include "vr/vr_scene_exit.h"
#include "vr/xr_helper.h"

namespace bookar {

void ResetVrState() {
  XRHelper::ResetViewingSetting();
  StereoVRHelper::transitioning = false;
  GyroController::correctiveRotation = 0;
}

void RegisterVrComponents(ComponentRegistry& r) {
  r.Register<XRHelper>("XRHelper")
      .Operation("SetStereoMode", &XRHelper::SetStereoModeOperation)
      .Operation("SetMixedMode", &XRHelper::SetMixedModeOperation)
      .Dump([](const XRHelper&, nlohmann::json& j) {
        j["IsStereo"] = XRHelper::IsStereo();
        j["mixedMode"] = XRHelper::mixedMode;
      });
  r.Register<StereoARHelper>("StereoARHelper")
      .Field("arCamera", &StereoARHelper::arCamera)
      .Property<std::shared_ptr<const RenderTextureAsset>>(
          "arRenderTexture",
          [](StereoARHelper& h, const std::shared_ptr<const RenderTextureAsset>& a) {
            Scene* s = h.gameObject().scene();
            h.arRenderTexture = SharedRenderTexture(a, s && s->engine() ? s->engine() : Engine::Current());
          })
      .Field("stereoCameraRig", &StereoARHelper::stereoCameraRig);
  r.Register<StereoVRHelper>("StereoVRHelper")
      .Field("monoCamera", &StereoVRHelper::monoCamera)
      .Field("stereoCamera", &StereoVRHelper::stereoCamera)
      .Field("vrWarning", &StereoVRHelper::vrWarning)
      .Field("countDown1", &StereoVRHelper::countDown1)
      .Field("countDown2", &StereoVRHelper::countDown2)
      .Field("warningSeconds", &StereoVRHelper::warningSeconds)
      .Dump([](const StereoVRHelper& h, nlohmann::json& j) {
        j["mainCamera"] = h.mainCamera() ? nlohmann::json(h.mainCamera()->Path()) : nlohmann::json();
        j["transitioning"] = StereoVRHelper::transitioning;
      });
  r.Register<JoogleCardboardRig>("JoogleCardboardRig")
      .Field("leftEyeCamera", &JoogleCardboardRig::leftEyeCamera)
      .Field("rightEyeCamera", &JoogleCardboardRig::rightEyeCamera)
      .Field("physicalHeadsetWidth", &JoogleCardboardRig::physicalHeadsetWidth)
      .Field("physicalHeadsetHeight", &JoogleCardboardRig::physicalHeadsetHeight);
  r.Register<BlackMaskBehaviour>("BlackMaskBehaviour")
      .Field("cam", &BlackMaskBehaviour::cam)
      .Operation("SetFadeFactor", &BlackMaskBehaviour::SetFadeFactor)
      .Dump([](const BlackMaskBehaviour& m, nlohmann::json& j) { j["mFadeFactor"] = m.mFadeFactor; });
  r.Register<CameraIsGood>("CameraIsGood");

  r.Register<GyroController>("GyroController")
      .Field("sphere", &GyroController::sphere)
      .Dump([](const GyroController& g, nlohmann::json& j) { j["angleOffset"] = g.angleOffset; });
  r.Register<VrBackButton>("VrBackButton")
      .SingleInstance()
      .Field("centerOffset", &VrBackButton::centerOffset)
      .Field("distFromCam", &VrBackButton::distFromCam)
      .Field("smoothing", &VrBackButton::smoothing)
      .Field("followPosition", &VrBackButton::followPosition)
      .Operation("HideVRBackButton", &VrBackButton::HideVRBackButton)
      .Dump([](const VrBackButton& b, nlohmann::json& j) { j["isShowing"] = b.isShowing(); });
  r.Register<FollowHead>("FollowHead")
      .Field("followTransform", &FollowHead::followTransform)
      .Field("smoothFollow", &FollowHead::smoothFollow)
      .Field("smoothPosition", &FollowHead::smoothPosition)
      .Field("smoothRotation", &FollowHead::smoothRotation);
  r.Register<FollowBody>("FollowBody")
      .Field("OffsetX", &FollowBody::OffsetX)
      .Field("OffsetY", &FollowBody::OffsetY)
      .Field("OffsetZ", &FollowBody::OffsetZ);
  r.Register<VrSceneExit>("VrSceneExit")
      .Field("arScene", &VrSceneExit::arScene)
      .Field("showBackButtonOnStart", &VrSceneExit::showBackButtonOnStart)
      .Operation("Back", &VrSceneExit::Back);
}

}  // namespace bookar
