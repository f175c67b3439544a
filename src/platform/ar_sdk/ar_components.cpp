/*
 * Connects scene components to the tracking service of the current engine, which is looked up
 * again for each call, so without an engine or service these calls do nothing or report failure.
 * Each tracking state passed to the camera background goes first to the service for the picture,
 * then to FollowTrackedTargets, which sets the tracked flag on image targets and moves the active
 * ones. ShownByTracking reads that flag later. TrackedPageView separately copies part of the
 * rectified page into a camera's render texture.
 */
#include "platform/ar_sdk/ar_components.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine.h"
#include "platform/scene.h"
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
  // A missing service counts as a camera that did not start, so the flag is overwritten on each
  // call and never keeps an older success.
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
  tracked_ = true;
}

bool ShownByTracking(const SceneObject& o) {
  // The walk starts at the object itself and goes up to the root, so one untracked target anywhere
  // above hides it, even below a nearer tracked one.
  for (const SceneObject* a = &o; a; a = a->parent())
    for (const auto& c : a->components())
      if (auto* target = dynamic_cast<const ImageTargetBehaviour*>(c.get());
          target && !target->IsDestroyed() && !target->tracked())
        return false;
  return true;
}

void CameraBackgroundBehaviour::UpdateBackgroundImage(const TrackingState& state) {
  ++updates_;
  if (auto* t = ArTracking()) t->UpdateBackgroundImage(state);
  FollowTrackedTargets(state);
}

void FollowTrackedTargets(const TrackingState& state) {
  const std::optional<Trackable>& seen = state.result.trackable;
  Engine* e = Engine::Current();
  if (!e) return;
  // A zero handle counts as no page, as for the tracking step.
  const Trackable* tracked = seen && seen->nativeHandle != 0 ? &*seen : nullptr;
  Vector3 position = tracked ? math::TranslationFromMatrix(tracked->pose) : Vector3(0);
  Quaternion rotation = tracked ? math::RotationFromMatrix(tracked->pose) : Quaternion(1, 0, 0, 0);
  auto follow = [&](SceneObject& o) {
    for (const auto& c : o.components()) {
      auto* target = dynamic_cast<ImageTargetBehaviour*>(c.get());
      if (!target || target->IsDestroyed()) continue;
      // Assigned for each live target, not just set on a match: this is what clears the flag when
      // the state names another page or none.
      target->tracked_ = tracked && target->targetName == tracked->name;
      // An inactive target gets its flag but keeps its old place; a later state moves it once it
      // is active again.
      if (target->tracked_ && o.activeInHierarchy()) {
        o.transform().SetPosition(position);
        o.transform().SetRotation(rotation);
      }
    }
  };
  // Inactive targets too: one switched off while tracked is not tracked when it comes back.
  for (Scene* scene : {&e->scenes().active(), &e->scenes().persistent()})
    for (const auto& root : scene->roots()) root->ForEachInHierarchy(follow, true);
}

void TrackedPageView::DrawInto(const Camera&, RenderTexture& target) {
  IArTracking* t = ArTracking();
  int w = target.width(), h = target.height();
  float rw = std::clamp(region.z, 0.0f, 1.0f), rh = std::clamp(region.w, 0.0f, 1.0f);
  // A zero fraction must stop here, since both are divisors below.
  if (!t || w <= 0 || h <= 0 || rw <= 0 || rh <= 0) return;
  // The whole page at the scale that gives the region the target's size.
  int pw = std::max(1, static_cast<int>(std::lround(w / rw)));
  int ph = std::max(1, static_cast<int>(std::lround(h / rh)));
  Image page = t->RectifiedPageImage(pw, ph);
  if (page.Empty()) return;  // no page in view: the camera's own frame stays
  int x0 = static_cast<int>(std::lround(std::clamp(region.x, 0.0f, 1.0f) * pw));
  int y0 = static_cast<int>(std::lround(std::clamp(region.y, 0.0f, 1.0f) * ph));
  // Fetched only after a page is known to exist, so the early returns leave the target's pixels
  // alone.
  Image& out = target.DrawPixels();
  if (out.channels != 4) return;
  const int c = page.channels;
  for (int y = 0; y < h; ++y) {
    // A region may run past the page, and the edge pixel is then repeated: 256 wide with region x
    // 0.75 and width 0.5 gives pw 512 and x0 384, so columns from 128 on read 511.
    int sy = std::min(y0 + y, page.height - 1);
    for (int x = 0; x < w; ++x) {
      int sx = std::min(x0 + x, page.width - 1);
      const std::uint8_t* s = &page.pixels[(static_cast<std::size_t>(sy) * page.width + sx) * c];
      std::uint8_t* d = &out.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      if (c >= 3) {
        std::memcpy(d, s, 3);
      } else {
        // With one or two channels the first is taken as grey and spread over red, green and blue.
        d[0] = d[1] = d[2] = s[0];
      }
      d[3] = c == 4 ? s[3] : 255;
    }
  }
  ++drawn_;
}

}  // namespace bookar
