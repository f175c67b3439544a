#pragma once
// The stereo set-up of every VR scene: activates the mono or the stereo
// camera object by the viewing setting, hands the active one to the VR back
// button, and leaves the headset through BackToMono, whose countdown warns
// the user to take the phone out of the viewer in the mixed setting.
#include <functional>

#include "platform/class_wide_state.h"
#include "platform/scene_object.h"

namespace bookar {

class Text;

class StereoVRHelper : public Component {
 public:
  // True from the start of an AR-to-VR hand-over until just before the VR
  // scene loads; false when the app starts.
  static inline bool transitioning = false;

  // The helper of the current VR scene; null once its scene is gone.
  static StereoVRHelper* Instance() { return instance_.get(); }

  Ref<SceneObject> monoCamera;
  Ref<SceneObject> stereoCamera;
  Ref<SceneObject> vrWarning;
  Ref<Text> countDown1;
  Ref<Text> countDown2;
  float warningSeconds = 7;
  // The step of the countdown, seconds.
  static constexpr double justASec = 1;

  // Whichever of monoCamera / stereoCamera was activated.
  SceneObject* mainCamera() const { return mainCamera_.get(); }

  // The way out of every VR scene; the caller runs it on its own component.
  // `callback` (may be empty) runs at once outside the mixed setting, else
  // after the countdown and the fade to black.
  Routine BackToMono(std::function<void()> callback);

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  static inline const bool resetWithEngine_ = ClassWideState::Add([] { transitioning = false; });
  static Routine BackToMonoSteps(Ref<StereoVRHelper> self, std::function<void()> callback);
  static inline Ref<StereoVRHelper> instance_;
  Ref<SceneObject> mainCamera_;
};

}  // namespace bookar
