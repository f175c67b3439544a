/*
 * Chooses the AR output once, at creation, so a later change of setting has no effect here; stereo
 * with mixedMode counts as screen output.
 */
#include "vr/stereo_ar_helper.h"

#include "platform/services/rendering.h"
#include "vr/xr_helper.h"

namespace bookar {

void StereoARHelper::OnCreate() {
  bool headset = XRHelper::IsStereo() && !XRHelper::mixedMode;
  if (headset) {
    if (Camera* cam = arCamera.get()) cam->targetTexture = arRenderTexture;
    if (SceneObject* rig = stereoCameraRig.get()) rig->SetActive(true);
  } else if (SceneObject* rig = stereoCameraRig.get()) {
    rig->SetActive(false);
  }
}

}  // namespace bookar
