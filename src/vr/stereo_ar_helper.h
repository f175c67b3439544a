#pragma once
// The AR scene in the viewing setting: in the headset setting the AR camera
// renders into a texture that the stereo rig shows to both eyes; otherwise
// the AR camera draws to the screen as authored and the rig stays off.
#include <memory>

#include "platform/scene_object.h"

namespace bookar {

class Camera;
class RenderTexture;

class StereoARHelper : public Component {
 public:
  Ref<Camera> arCamera;
  std::shared_ptr<RenderTexture> arRenderTexture;
  Ref<SceneObject> stereoCameraRig;

 protected:
  void OnCreate() override;
};

}  // namespace bookar
