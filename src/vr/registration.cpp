/*
 * Binds the VR components to the strings by which content names them, their fields and their
 * operations, and defines the state that they report as JSON. All of it happens in one call on the
 * registry that the caller passes in. The strings are the link to authored content: a C++ member
 * can be renamed by changing its pointer here, while a changed string also needs the content
 * changed. The dumps take their component by const reference and mix values of the object with
 * class-wide ones, so some entries are the same whichever object is asked.
 */
#include "vr/registration.h"

#include "platform/content/builtin_components.h"
#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/services/rendering.h"
#include "platform/services/audio.h"
#include "platform/services/text_mesh.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"
#include "platform/services/ui.h"
#include "vr/camera_helpers.h"
#include "vr/cardboard_rig.h"
#include "vr/earth_vr.h"
#include "vr/head_tracking.h"
#include "vr/lab_vr.h"
#include "vr/stereo_ar_helper.h"
#include "vr/stereo_vr_helper.h"
#include "vr/update_video.h"
#include "vr/vr_manager.h"
#include "vr/vr_back_button.h"
#include "vr/video_360.h"
#include "vr/vr_scene_exit.h"
#include "vr/vr_transition.h"
#include "vr/xr_helper.h"

namespace bookar {

// Pointers to members need the complete class, so a component added here also needs its header
// among the includes.
void RegisterVrComponents(ComponentRegistry& r) {
  r.Register<XRHelper>("XRHelper")
      .Operation("SetStereoMode", &XRHelper::SetStereoModeOperation)
      .Operation("SetMixedMode", &XRHelper::SetMixedModeOperation)
      .Dump([](const XRHelper&, nlohmann::json& j) {
        // Both values belong to the class, so the object passed in is ignored. Read them together:
        // true and false is the headset setting, in which StereoARHelper renders into its texture;
        // true and true is the mixed setting, in which BackToMono counts down.
        j["IsStereo"] = XRHelper::IsStereo();
        j["mixedMode"] = XRHelper::mixedMode;
      });
  // arRenderTexture is a property with a setter because content names a RenderTextureAsset, while
  // the component holds a live RenderTexture that has to be obtained from it.
  r.Register<StereoARHelper>("StereoARHelper")
      .Field("arCamera", &StereoARHelper::arCamera)
      .Property<std::shared_ptr<const RenderTextureAsset>>(
          "arRenderTexture",
          [](StereoARHelper& h, const std::shared_ptr<const RenderTextureAsset>& a) {
            // An object may have no scene, or its scene no engine; the current engine then stands
            // in.
            Scene* s = h.gameObject().scene();
            h.arRenderTexture = SharedRenderTexture(a, s && s->engine() ? s->engine() : Engine::Current());
          })
      .Field("stereoCameraRig", &StereoARHelper::stereoCameraRig);
  // The countdown takes one step of a second while the rest is above zero: warningSeconds 7 gives
  // seven steps, 2.5 gives three (2.5, 1.5, 0.5), and 0 or less gives none.
  r.Register<StereoVRHelper>("StereoVRHelper")
      .Field("monoCamera", &StereoVRHelper::monoCamera)
      .Field("stereoCamera", &StereoVRHelper::stereoCamera)
      .Field("vrWarning", &StereoVRHelper::vrWarning)
      .Field("countDown1", &StereoVRHelper::countDown1)
      .Field("countDown2", &StereoVRHelper::countDown2)
      .Field("warningSeconds", &StereoVRHelper::warningSeconds)
      .Dump([](const StereoVRHelper& h, nlohmann::json& j) {
        // mainCamera is empty until OnCreate has chosen a camera, and also when the chosen field
        // was left unset; JSON null stands for both, and Path is not called on a null pointer.
        j["mainCamera"] = h.mainCamera() ? nlohmann::json(h.mainCamera()->Path()) : nlohmann::json();
        j["transitioning"] = StereoVRHelper::transitioning;
      });
  r.Register<JoogleCardboardRig>("JoogleCardboardRig")
      .Field("leftEyeCamera", &JoogleCardboardRig::leftEyeCamera)
      .Field("rightEyeCamera", &JoogleCardboardRig::rightEyeCamera)
      .Field("physicalHeadsetWidth", &JoogleCardboardRig::physicalHeadsetWidth)
      .Field("physicalHeadsetHeight", &JoogleCardboardRig::physicalHeadsetHeight);
  // mFadeFactor is reported but is not a field: the operation is the way offered here to change
  // it.
  r.Register<BlackMaskBehaviour>("BlackMaskBehaviour")
      .Field("cam", &BlackMaskBehaviour::cam)
      .Operation("SetFadeFactor", &BlackMaskBehaviour::SetFadeFactor)
      .Dump([](const BlackMaskBehaviour& m, nlohmann::json& j) { j["mFadeFactor"] = m.mFadeFactor; });
  r.Register<CameraIsGood>("CameraIsGood");

  // angleOffset is only dumped, since the component measures it itself one frame after the start
  // and would overwrite a value set earlier.
  r.Register<GyroController>("GyroController")
      .Field("sphere", &GyroController::sphere)
      .Dump([](const GyroController& g, nlohmann::json& j) { j["angleOffset"] = g.angleOffset; });
  // Other VR code reaches this component through the static VrBackButton::instance(), which fits
  // one button at a time.
  r.Register<VrBackButton>("VrBackButton")
      .SingleInstance()
      .Field("centerOffset", &VrBackButton::centerOffset)
      .Field("distFromCam", &VrBackButton::distFromCam)
      .Field("smoothing", &VrBackButton::smoothing)
      .Field("followPosition", &VrBackButton::followPosition)
      .Operation("HideVRBackButton", &VrBackButton::HideVRBackButton)
      .Dump([](const VrBackButton& b, nlohmann::json& j) { j["isShowing"] = b.isShowing(); });
  // The speeds are multiplied by the frame time to give the share of the remaining way covered per
  // frame: 5 at 0.02 s moves a tenth of it. Once smoothFollow is false the follow routine ends,
  // and setting it back to true takes effect at the next enable.
  r.Register<FollowHead>("FollowHead")
      .Field("followTransform", &FollowHead::followTransform)
      .Field("smoothFollow", &FollowHead::smoothFollow)
      .Field("smoothPosition", &FollowHead::smoothPosition)
      .Field("smoothRotation", &FollowHead::smoothRotation);
  // OffsetY and OffsetZ are degrees added to the camera's heading and roll: a heading of 30 with
  // OffsetY 15 turns the object to 45.
  r.Register<FollowBody>("FollowBody")
      .Field("OffsetX", &FollowBody::OffsetX)
      .Field("OffsetY", &FollowBody::OffsetY)
      .Field("OffsetZ", &FollowBody::OffsetZ);

  // Hand-overs from AR pages into VR scenes.
  r.Register<VRExperience>("VRExperience")
      .Base<PageExperience>()
      .Field("vrScene", &VRExperience::vrScene)
      .Field("warningSeconds", &VRExperience::warningSeconds)
      .Field("countdown1", &VRExperience::countdown1)
      .Field("countdown2", &VRExperience::countdown2)
      .Operation("TransitionToVR", &VRExperience::TransitionToVR)
      .Dump([](const VRExperience& e, nlohmann::json& j) { j["vrScene"] = e.vrScene; });
  // This type has the single key countDown, where VRExperience has countdown1 and countdown2 and
  // StereoVRHelper has countDown1 and countDown2. Content uses these spellings, so do not make
  // them uniform here alone.
  r.Register<VRExperienceLab>("VRExperienceLab")
      .Base<PageExperience>()
      .Field("vrScene", &VRExperienceLab::vrScene)
      .Field("warningSeconds", &VRExperienceLab::warningSeconds)
      .Field("countDown", &VRExperienceLab::countDown)
      .Operation("TransitionToVR", &VRExperienceLab::TransitionToVR)
      .Dump([](const VRExperienceLab& e, nlohmann::json& j) { j["vrScene"] = e.vrScene; });
  // videoClip is the item's own setting. UpdateVideo reads the class-wide InteractiveVR::labVideo
  // instead, which is not registered here.
  r.Register<InteractiveVR>("InteractiveVR")
      .Base<InteractiveItem>()
      .Field("videoClip", &InteractiveVR::videoClip)
      .Field("vrScene", &InteractiveVR::vrScene);
  r.Register<InteractiveVRLab>("InteractiveVRLab")
      .Base<InteractiveItem>()
      .Field("labVRData", &InteractiveVRLab::labVRData)
      .Field("vrScene", &InteractiveVRLab::vrScene);
  r.Register<VideoExperience360>("VideoExperience360")
      .Base<PageExperience>()
      .Field("CorrectiveRotation", &VideoExperience360::CorrectiveRotation)
      .Field("warningSeconds", &VideoExperience360::warningSeconds)
      .Field("Scene360", &VideoExperience360::Scene360)
      .Field("countdown1", &VideoExperience360::countdown1)
      .Field("countdown2", &VideoExperience360::countdown2);
  r.Register<InteractiveVideo360>("InteractiveVideo360")
      .Base<InteractiveItem>()
      .Field("videoClip", &InteractiveVideo360::videoClip)
      .Field("CorrectiveRotation", &InteractiveVideo360::CorrectiveRotation)
      .Field("outline", &InteractiveVideo360::outline);

  // VR scene controllers.
  r.Register<Video360SceneManager>("Video360SceneManager")
      .Field("player", &Video360SceneManager::player)
      .Field("mainScene", &Video360SceneManager::mainScene)
      .Operation("Back", &Video360SceneManager::Back)
      .Dump([](const Video360SceneManager& m, nlohmann::json& j) {
        j["backBtnTriggered"] = m.backBtnTriggered;
        // The clip is class-wide and may be null, so the name is read only when there is one.
        j["video"] = Video360SceneManager::video ? nlohmann::json(Video360SceneManager::video->name) : nlohmann::json();
      });
  r.Register<VideoPlayerUI>("VideoPlayerUI").Field("OnPlayComplete", &VideoPlayerUI::OnPlayComplete);
  // The clip authored on the video player is only the default: OnStart replaces it when
  // InteractiveVR::labVideo is set.
  r.Register<UpdateVideo>("UpdateVideo")
      .Field("video", &UpdateVideo::video)
      .Field("director", &UpdateVideo::director)
      .Field("arScene", &UpdateVideo::arScene)
      .Operation("Back", &UpdateVideo::Back)
      .Dump([](const UpdateVideo& u, nlohmann::json& j) {
        // The two flags tell the ways out apart: a clip watched to its end gives returning without
        // backBtnTriggered, while a press of back sets backBtnTriggered first and returning only
        // after the fade-out.
        j["backBtnTriggered"] = u.backBtnTriggered;
        j["returning"] = u.returning();
      });
  r.Register<VRManager>("VRManager")
      .Field("arScene", &VRManager::arScene)
      .Field("timeBeforeVO", &VRManager::timeBeforeVO)
      .Field("timeAfterVO", &VRManager::timeAfterVO)
      .Operation("Back", &VRManager::Back)
      .Dump([](const VRManager& m, nlohmann::json& j) { j["leaving"] = m.leaving(); });
  r.Register<VRVideoControl>("VRVideoControl")
      .Field("arScene", &VRVideoControl::arScene)
      .Field("loopDelay", &VRVideoControl::loopDelay)
      .Field("audioSource", &VRVideoControl::audioSource)
      .Operation("OnComplete", &VRVideoControl::OnComplete)
      .Operation("TurnOffCurrentVideo", &VRVideoControl::TurnOffCurrentVideo)
      .Operation("Back", &VRVideoControl::Back)
      .Dump([](const VRVideoControl& c, nlohmann::json& j) { j["leaving"] = c.leaving(); });
  r.Register<VRVideo>("VRVideo")
      .Field("video", &VRVideo::video)
      .Operation("Select", &VRVideo::Select)
      .Operation("TurnOffVideo", &VRVideo::TurnOffVideo)
      .Dump([](const VRVideo& v, nlohmann::json& j) { j["videoPlaying"] = v.videoPlaying(); });
  // PlayAmbiance is an operation so that timeline events can call it by name; the sound it plays
  // comes from the ambiance field.
  r.Register<EarthVR>("EarthVR")
      .Field("arScene", &EarthVR::arScene)
      .Field("timeBeforeVO", &EarthVR::timeBeforeVO)
      .Field("ambiance", &EarthVR::ambiance)
      .Field("timeAfterVO", &EarthVR::timeAfterVO)
      .Operation("PlayAmbiance", &EarthVR::PlayAmbiance)
      .Operation("Back", &EarthVR::Back)
      .Dump([](const EarthVR& e, nlohmann::json& j) { j["leaving"] = e.leaving(); });
  // The clip and pictures authored on these objects show only while labVRData is null; otherwise
  // OnCreate replaces them.
  r.Register<LabVRExperience>("LabVRExperience")
      .Field("videoPlayer", &LabVRExperience::videoPlayer)
      .Field("wallImageLeft", &LabVRExperience::wallImageLeft)
      .Field("wallImageMid", &LabVRExperience::wallImageMid)
      .Field("wallImageRight", &LabVRExperience::wallImageRight)
      .Field("arScene", &LabVRExperience::arScene)
      .Operation("Back", &LabVRExperience::Back)
      .Dump([](const LabVRExperience& l, nlohmann::json& j) {
        j["backBtnTriggered"] = l.backBtnTriggered;
        // The data is class-wide and stays set after the scene is left, so a name here may come
        // from an earlier visit.
        j["labVRData"] = LabVRExperience::labVRData ? nlohmann::json(LabVRExperience::labVRData->name) : nlohmann::json();
      });
  r.Register<VrSceneExit>("VrSceneExit")
      .Field("arScene", &VrSceneExit::arScene)
      .Field("showBackButtonOnStart", &VrSceneExit::showBackButtonOnStart)
      .Operation("Back", &VrSceneExit::Back);
}

}  // namespace bookar
