/*
 * Binds the capture components to the names that content uses for them. For each type one function
 * lists its fields, the operations that content may call and, for many of them, a dump that copies
 * live state into JSON. The strings, not the C++ members, are what content refers to: a member can
 * be renamed freely here, but a changed string breaks the content that uses it. Null pointers are
 * tested in the dumps, because a dump may run while no camera or photo is held.
 */
#include "capture/registration.h"

#include "capture/camera_preview.h"
#include "capture/photo_booth.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/content/registry.h"
#include "platform/services/canvas_view.h"
#include "platform/services/ui.h"

namespace bookar {

void RegisterCaptureComponents(ComponentRegistry& r) {
  // Software content of cameras: the tracked page for a capture camera, a
  // UI canvas for the booth's camera.
  r.Register<TrackedPageView>("TrackedPageView")
      .Field("region", &TrackedPageView::region)
      .Dump([](const TrackedPageView& v, nlohmann::json& j) { j["drawn"] = v.drawn(); });
  r.Register<CanvasView>("CanvasView").Field("canvas", &CanvasView::canvas);

  // OpenCamera, TakePhoto and WriteTextureToGallery are not bound as operations; the manager
  // registered below has its own operations for taking and saving a photo. wcTexIndex and
  // canSwitchCameras can be seen in the dump but not set as fields.
  r.Register<BetterPhotoBooth>("BetterPhotoBooth")
      .Field("albumName", &BetterPhotoBooth::albumName)
      .Field("savedImageName", &BetterPhotoBooth::savedImageName)
      .Field("photoBoothCanvas", &BetterPhotoBooth::photoBoothCanvas)
      .Field("webcamImage", &BetterPhotoBooth::webcamImage)
      .Field("photoBoothCamera", &BetterPhotoBooth::photoBoothCamera)
      .Operation("CloseCamera", &BetterPhotoBooth::CloseCamera)
      .Operation("CycleCameras", &BetterPhotoBooth::CycleCameras)
      .Dump([](const BetterPhotoBooth& b, nlohmann::json& j) {
        j["wcTexIndex"] = b.wcTexIndex;
        j["canSwitchCameras"] = b.canSwitchCameras;
        // wcTex is null until a camera texture is assigned, so the name falls back to an empty
        // string.
        j["camera"] = b.wcTex ? b.wcTex->deviceName() : std::string();
        // The null test comes first and cuts the expression short, so no texture reads as not
        // playing.
        j["cameraPlaying"] = b.wcTex && b.wcTex->isPlaying();
      });
  // The operation "SetOverlay" runs SetOverlayFrom, which takes a scene object, and not the C++
  // SetOverlay, which takes a sprite.
  r.Register<PhotoBoothManager>("PhotoBoothManager")
      .Field("betterPhotoBooth", &PhotoBoothManager::betterPhotoBooth)
      .Field("photoPreview", &PhotoBoothManager::photoPreview)
      .Field("photoPreviewImage", &PhotoBoothManager::photoPreviewImage)
      .Field("overlayMenu", &PhotoBoothManager::overlayMenu)
      .Field("overlayImage", &PhotoBoothManager::overlayImage)
      .Field("saveFailedLabel", &PhotoBoothManager::saveFailedLabel)
      .Operation("ButtonSFX", &PhotoBoothManager::ButtonSFX)
      .Operation("LoadScene", &PhotoBoothManager::LoadScene)
      .Operation("TakePhoto", &PhotoBoothManager::TakePhoto)
      .Operation("RetakePhoto", &PhotoBoothManager::RetakePhoto)
      .Operation("SavePhoto", &PhotoBoothManager::SavePhoto)
      .Operation("OpenOverlayMenu", &PhotoBoothManager::OpenOverlayMenu)
      .Operation("SetOverlay", &PhotoBoothManager::SetOverlayFrom)
      .Dump([](const PhotoBoothManager& m, nlohmann::json& j) {
        // An empty string means that no photo is cached; a cached photo without a name dumps the
        // same.
        j["photoCache"] = m.photoCache ? m.photoCache->name : std::string();
      });
  r.Register<PhotoBoothOverlay>("PhotoBoothOverlay")
      .Field("orthoZoomSpeed", &PhotoBoothOverlay::orthoZoomSpeed)
      .Operation("OnBeginDrag", &PhotoBoothOverlay::OnBeginDrag)
      .Operation("OnDrag", &PhotoBoothOverlay::OnDrag);

  // camAvailable appears only in the dump: it is state to look at, not a setting.
  r.Register<cameraTest>("cameraTest")
      .Field("background", &cameraTest::background)
      .Field("fit", &cameraTest::fit)
      .Field("frontFacing", &cameraTest::frontFacing)
      .Operation("switchCamera", &cameraTest::switchCamera)
      .Dump([](const cameraTest& c, nlohmann::json& j) {
        j["camAvailable"] = c.camAvailable;
        j["camera"] = c.cameraTexture ? c.cameraTexture->deviceName() : std::string();
      });
  r.Register<PinchZoom>("PinchZoom")
      .Field("CameraZoomSpeed", &PinchZoom::CameraZoomSpeed)
      .Dump([](const PinchZoom& p, nlohmann::json& j) { j["CurrentCameraZoom"] = p.CurrentCameraZoom; });
  r.Register<scissorControl>("scissorControl").Operation("TargetLost", &scissorControl::TargetLost);
  // RecordVideo is bound as a field although it reads like a command; recording is requested
  // through "Record", which runs RecordOperation.
  r.Register<VideoExporter>("VideoExporter")
      .Field("camera", &VideoExporter::camera)
      .Field("videoLength", &VideoExporter::videoLength)
      .Field("fps", &VideoExporter::fps)
      .Field("filePath", &VideoExporter::filePath)
      .Field("videoName", &VideoExporter::videoName)
      .Field("imageWidth", &VideoExporter::imageWidth)
      .Field("RecordVideo", &VideoExporter::RecordVideo)
      .Operation("Record", &VideoExporter::RecordOperation);
}

}  // namespace bookar
