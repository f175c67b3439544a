/*
 * Keeps a clickable button in the direction the user faces. ShowVRBackButton activates it and
 * installs the click action; while it is shown OnUpdate turns the holder, and OnLateUpdate moves
 * the holder to the camera's position.
 */
#include "vr/vr_back_button.h"

#include "ar/gaze.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace bookar {

void VrBackButton::OnCreate() {
  // An instance that cannot claim the slot keeps null button references.
  if (!instance_.Claim(this)) return;
  if (SceneObject* first = gameObject().FirstChild()) {
    backButton_ = &first->transform();
    reticleInteraction_ = first->GetComponent<ReticleInteraction>();
  }
}

void VrBackButton::ShowVRBackButton(std::function<void()> ClickAction) {
  if (isShowing_) {
    Log::Info("VrBackButton is already showing.");
    return;
  }
  isShowing_ = true;
  if (Transform* b = backButton_.get()) b->gameObject().SetActive(true);
  if (ReticleInteraction* r = reticleInteraction_.get()) r->SetClickAction(std::move(ClickAction));
}

void VrBackButton::HideVRBackButton() {
  isShowing_ = false;
  if (Transform* b = backButton_.get()) b->gameObject().SetActive(false);
  if (ReticleInteraction* r = reticleInteraction_.get()) r->ClearClickAction();
}

void VrBackButton::OnUpdate() {
  if (!isShowing_) return;
  if (Transform* cam = cameraTransform.get()) {
    // Takes just the yaw from the camera; pitch stays at centerOffset, so looking up or down does
    // not drag the button along.
    Quaternion target = math::Euler(centerOffset, cam->eulerAngles().y, 0);
    // With smoothing 2 and a frame of 0.02 s the factor is 0.04: each frame closes about 4% of the
    // remaining turn.
    float factor = smoothing * static_cast<float>(Engine::Get().time().deltaTime);
    transform().SetRotation(math::Lerp(transform().rotation(), target, factor));  // clamped to 0..1
  }
  if (Transform* b = backButton_.get()) b->SetLocalPosition({0, 0, distFromCam});
}

void VrBackButton::OnLateUpdate() {
  if (!followPosition) return;
  if (Transform* cam = cameraTransform.get()) transform().SetPosition(cam->position());
}

}  // namespace bookar
