/*
 * Drives four independent camera components that share no state. The preview picks the first
 * device camera facing the wanted way, plays it into an image and refits that image every frame.
 * The pinch turns the changing distance of two fingers into AR zoom, the scissors run a tween
 * between enable and disable, and the exporter only logs that it cannot record. Services are
 * looked up at each use and may be null.
 */
#include "capture/camera_preview.h"

#include <algorithm>
#include <cmath>

#include "platform/ar_sdk/ar_components.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"
#include "platform/services/ui.h"
#include "platform/tween.h"

namespace bookar {

namespace {
// Gives 0 by 0 without a screen service, so the caller need not check for one.
void ScreenSize(int& w, int& h) {
  IScreen* screen = Service<IScreen>();
  w = screen ? screen->width() : 0;
  h = screen ? screen->height() : 0;
}
}  // namespace

// ---- cameraTest -----------------------------------------------------------------

void cameraTest::OnStart() {
  if (RawImage* bg = background.get()) defaultBackground = bg->texture;
  IDeviceCameras* cams = Service<IDeviceCameras>();
  std::vector<WebCamDevice> devices = cams ? cams->devices() : std::vector<WebCamDevice>{};
  if (devices.empty()) {
    Log::Warning("Camera preview: the device has no camera");
    return;
  }
  int w, h;
  ScreenSize(w, h);
  for (const WebCamDevice& d : devices) {
    // If no camera faces this way, cameraTexture stays as it was, normally null, and OnUpdate then
    // has nothing to do.
    if (d.isFrontFacing != frontFacing) continue;
    cameraTexture = cams->CreateTexture(d.name, w, h);
    if (RawImage* bg = background.get()) bg->transform().SetLocalScale({-1, 1, 1});
    break;
  }
  if (cameraTexture) Show(cameraTexture);
}

// The texture must not be null: it is used at once. Setting camAvailable is what lets OnUpdate
// begin fitting the picture.
void cameraTest::Show(std::shared_ptr<WebCamTexture> texture) {
  texture->Play();
  if (RawImage* bg = background.get()) bg->texture = texture;
  camAvailable = true;
}

void cameraTest::OnUpdate() {
  if (!camAvailable || !cameraTexture) return;
  // Read every frame, so a change of size or rotation is followed. A 1280 by 720 picture gives
  // about 1.78; a height of zero is skipped to avoid dividing by it.
  if (AspectRatioFitter* f = fit.get(); f && cameraTexture->height() > 0)
    f->aspectRatio = static_cast<float>(cameraTexture->width()) / static_cast<float>(cameraTexture->height());
  if (RawImage* bg = background.get())
    bg->transform().SetLocalEulerAngles({0, 0, static_cast<float>(-cameraTexture->videoRotationAngle())});
}

// The wanted facing flips before any camera is looked for, and stays flipped if none is found.
// When no camera faces the new way, the loop leaves cameraTexture alone, and the one just stopped
// is played again.
void cameraTest::switchCamera() {
  frontFacing = !frontFacing;
  if (RawImage* bg = background.get()) defaultBackground = bg->texture;
  IDeviceCameras* cams = Service<IDeviceCameras>();
  std::vector<WebCamDevice> devices = cams ? cams->devices() : std::vector<WebCamDevice>{};
  if (devices.empty()) {
    Log::Warning("Camera preview: the device has no camera to switch to");
    return;
  }
  // Nothing runs before the first camera was found: nothing to stop.
  if (cameraTexture) cameraTexture->Stop();
  int w, h;
  ScreenSize(w, h);
  for (const WebCamDevice& d : devices) {
    float scale = 0;
    if (d.isFrontFacing && frontFacing) {
      Log::Info("Using front cam");
      // A negative x scale mirrors the front camera's picture, as a looking glass would.
      scale = -1;
    } else if (!d.isFrontFacing && !frontFacing) {
      Log::Info("Using back cam");
      scale = 1;
    } else {
      Log::Info(Cat(d.isFrontFacing, " ", frontFacing));
      continue;
    }
    cameraTexture = cams->CreateTexture(d.name, w, h);
    if (RawImage* bg = background.get()) bg->transform().SetLocalScale({scale, 1, 1});
    break;
  }
  if (!cameraTexture) {
    Log::Info("Cam Texture = null");
    return;
  }
  Show(cameraTexture);
}

void cameraTest::OnDisable() {
  if (cameraTexture) cameraTexture->Stop();
}

// ---- PinchZoom ------------------------------------------------------------------

void PinchZoom::OnUpdate() {
  IInput* in = Service<IInput>();
  if (!in || in->touchCount() != 2) return;
  touchZero = in->GetTouch(0);
  touchOne = in->GetTouch(1);
  // Position less movement is where the finger was before this frame's move, so no earlier touch
  // has to be stored.
  touchZeroPrevPos = touchZero.position - touchZero.deltaPosition;
  touchOnePrevPos = touchOne.position - touchOne.deltaPosition;
  prevTouchDeltaMag = glm::length(touchZeroPrevPos - touchOnePrevPos);
  touchDeltaMag = glm::length(touchZero.position - touchOne.position);
  deltaMagnitudediff = touchDeltaMag - prevTouchDeltaMag;
  IArTracking* ar = ArTracking();
  float maxZoom = ar ? static_cast<float>(ar->MaxZoom()) : 0.0f;
  // Spreading the fingers from 200 to 240 apart gives 40, which at a speed of 0.05 adds 2. The sum
  // is kept as a float so that slow pinches add up, although the AR side receives whole numbers.
  // Without AR tracking the upper limit is 0 and the zoom falls back to 0.
  CurrentCameraZoom = std::clamp(CurrentCameraZoom + deltaMagnitudediff * CameraZoomSpeed, 0.0f, maxZoom);
  if (ar) ar->SetZoom(static_cast<int>(CurrentCameraZoom));
}

// ---- scissorControl -------------------------------------------------------------

void scissorControl::OnEnable() {
  Engine::Get().tweens().RotateLocal(gameObject(), {0, 0, -25}, 1).SetLoopPingPong();
}

void scissorControl::OnDisable() { TargetLost(); }

void scissorControl::TargetLost() {
  // Cancelled before the reset, since a tween still running would turn the object away from the
  // upright rotation again.
  Engine::Get().tweens().Cancel(&gameObject());
  transform().SetRotation(math::Identity());
}

// ---- VideoExporter --------------------------------------------------------------

void VideoExporter::OnCreate() {
  // The last exporter created is the one Instance refers to.
  Instance = this;
  if (Camera* c = camera.get()) c->SetEnabled(false);
}

Routine VideoExporter::Record() {
  Log::Error("Recording Not Available on this Platform");
  // The co_await also makes this function a coroutine, so callers can start it like a real
  // recording; it ends after this one wait.
  co_await WaitForEndOfFrame();
}

RoutineHandle VideoExporter::StartRecording() { return StartRoutine(Record()); }

}  // namespace bookar
