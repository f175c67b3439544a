#pragma once
// Small components around the camera: a device-camera preview with a
// front/back switch, two-finger zoom of the AR camera, a rocking pair of
// scissors, and the VR scenes' video-recording hook.
#include <memory>
#include <string>

#include "platform/routine.h"
#include "platform/scene_object.h"
#include "platform/services/device_camera.h"
#include "platform/services/input.h"
#include "platform/services/rendering.h"
#include "platform/single_instance.h"

namespace bookar {

class AspectRatioFitter;
class RawImage;

class cameraTest : public Component {
 public:
  Ref<RawImage> background;
  Ref<AspectRatioFitter> fit;
  bool frontFacing = false;
  std::shared_ptr<WebCamTexture> cameraTexture;
  bool camAvailable = false;
  std::shared_ptr<Texture> defaultBackground;

  void switchCamera();

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDisable() override;

 private:
  void Show(std::shared_ptr<WebCamTexture> texture);
};

class PinchZoom : public Component {
 public:
  float CameraZoomSpeed = 0.05f;
  float CurrentCameraZoom = 0;
  Touch touchZero, touchOne;
  Vector2 touchZeroPrevPos{0, 0}, touchOnePrevPos{0, 0};
  float prevTouchDeltaMag = 0, touchDeltaMag = 0, deltaMagnitudediff = 0;

 protected:
  void OnUpdate() override;
};

class scissorControl : public Component {
 public:
  void TargetLost();

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

class VideoExporter : public Component {
 public:
  static inline Ref<VideoExporter> Instance;
  Ref<Camera> camera;
  std::shared_ptr<RenderTexture> Cubemap;
  std::shared_ptr<RenderTexture> equirect;
  float videoLength = 0;
  float fps = 60;
  std::string filePath;
  std::string videoName;
  int imageWidth = 3840;
  bool RecordVideo = false;

  // The recording routine; this platform cannot record, and says so.
  Routine Record();
  // Starts Record() on this component (what content and the lab scene call).
  RoutineHandle StartRecording();
  void RecordOperation() { StartRecording(); }

 protected:
  void OnCreate() override;
};

}  // namespace bookar
