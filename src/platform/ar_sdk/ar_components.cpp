#include "platform/ar_sdk/ar_components.h"

#include "platform/engine.h"
#include "platform/services.h"

namespace bookar {

IArTracking* ArTracking() {
  Engine* e = Engine::Current();
  return e ? e->services().Get<IArTracking>() : nullptr;
}

void ARBehaviour::Init() {
  if (auto* t = ArTracking()) t->Init();
}

bool ARBehaviour::StartCamera() {
  auto* t = ArTracking();
  cameraStarted_ = t && t->StartCamera();
  return cameraStarted_;
}

void ARBehaviour::StopCamera() {
  if (auto* t = ArTracking()) t->StopCamera();
  cameraStarted_ = false;
}

void ImageTargetBehaviour::OnTrackSuccess(const std::string&, const std::string&, const Matrix4& pose) {
  transform().SetPosition(math::TranslationFromMatrix(pose));
  transform().SetRotation(math::RotationFromMatrix(pose));
}

void CameraBackgroundBehaviour::UpdateBackgroundImage(const TrackingState& state) {
  ++updates_;
  if (auto* t = ArTracking()) t->UpdateBackgroundImage(state);
}

}  // namespace bookar
