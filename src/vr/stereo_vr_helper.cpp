#include "vr/stereo_vr_helper.h"

#include <cmath>
#include <memory>

#include "ar/gaze.h"
#include "platform/format.h"
#include "platform/services/ui.h"
#include "shell/screen_fade.h"
#include "vr/vr_back_button.h"
#include "vr/vr_steps.h"
#include "vr/xr_helper.h"

namespace bookar {

void StereoVRHelper::OnCreate() {
  instance_ = this;
  bool stereo = XRHelper::IsStereo();  // the mixed setting plays no part here
  if (SceneObject* mono = monoCamera.get()) mono->SetActive(!stereo);
  if (SceneObject* st = stereoCamera.get()) st->SetActive(stereo);
  mainCamera_ = stereo ? stereoCamera : monoCamera;
}

void StereoVRHelper::OnStart() {
  if (VrBackButton* back = VrBackButton::instance())
    if (SceneObject* cam = mainCamera_.get()) back->cameraTransform = &cam->transform();
  ToggleReticle(true);
}

Routine StereoVRHelper::BackToMono(std::function<void()> callback) {
  return BackToMonoSteps(Ref<StereoVRHelper>(this), std::move(callback));
}

namespace {
void ShowCount(const Ref<Text>& label, const std::string& text) {
  if (Text* t = label.get()) t->text = text;
}
}  // namespace

// Static, with the helper held weakly: the routine runs on the caller's
// component and must not touch a helper whose scene has gone.
Routine StereoVRHelper::BackToMonoSteps(Ref<StereoVRHelper> self, std::function<void()> callback) {
  if (!XRHelper::IsStereo() || !XRHelper::mixedMode) {
    if (callback) callback();
    co_return;
  }
  StereoVRHelper* helper = self.get();
  float seconds = helper ? helper->warningSeconds : 0;
  if (helper)
    if (SceneObject* cam = helper->mainCamera_.get()) cam->transform().SetRotation(math::Identity());
  if (ScreenFade* fade = ScreenFade::Instance.get()) fade->FadeIn();
  if (helper)
    if (SceneObject* warning = helper->vrWarning.get()) warning->SetActive(true);

  for (float i = seconds; i > 0; i -= 1) {
    if (StereoVRHelper* h = self.get()) {
      std::string text = CountdownNumber(i);
      ShowCount(h->countDown1, text);
      ShowCount(h->countDown2, text);
    }
    co_await WaitForSeconds(justASec);
  }

  // A fade without a panel would never call back: go on as without a fade.
  Ref<ScreenFade> fade(ScreenFade::Instance.get());
  if (fade && fade->fadeImage() && fade->fade) {
    auto faded = std::make_shared<bool>(false);
    fade->FadeOut([faded] { *faded = true; });
    const bool* flag = faded.get();      // plain pointers: the frame keeps both alive
    const Ref<ScreenFade>* still = &fade;  // a fade destroyed mid-way never calls back
    co_await WaitUntil([flag, still] { return *flag || !still->get(); });
  }
  if (callback) callback();
}

}  // namespace bookar
