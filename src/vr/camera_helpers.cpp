/*
 * The mask follows a stored fade factor: SetFadeFactor only records it, and OnUpdate passes it to
 * the material while fitting the quad to the camera's current projection. The head component acts
 * once, on creation.
 */
#include "vr/camera_helpers.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services/rendering.h"

namespace bookar {

void BlackMaskBehaviour::SetFadeFactor(float tf) { mFadeFactor = math::Clamp01(tf); }

// Overwrites the camera and factor set earlier, so a fade has to be set after the start.
void BlackMaskBehaviour::OnStart() {
  cam = Camera::main();
  mFadeFactor = 0;
}

void BlackMaskBehaviour::OnUpdate() {
  Camera* c = cam.get();
  if (!c) {
    Log::Error("Left eye (Primary) camera not set; please verify your camera rig setup.");
    return;
  }
  // Just beyond the near plane, large enough to cover the whole view.
  Matrix4 p = c->projectionMatrix();
  // The inverse of the projection's scale is the tangent of half the view angle. With p[0][0] = 1
  // and a near plane of 0.1, the quad sits at 0.105, where a symmetric view is 0.21 wide, and gets
  // a scale of 1.6.
  float ax = std::atan(1.0f / p[0][0]);
  float ay = std::atan(1.0f / p[1][1]);
  float n = c->nearClipPlane;
  transform().SetLocalPosition(math::kForward * (1.05f * n));
  transform().SetLocalScale({n * 16 * std::tan(ax), n * 16 * std::tan(ay), 1});
  if (Renderer* r = GetComponent<Renderer>()) {
    if (auto& m = r->material()) m->SetFloat("_Alpha", mFadeFactor);
    r->SetEnabled(mFadeFactor > 0.02f && mFadeFactor < 0.98f);
  }
}

void CameraIsGood::OnCreate() {
  if (gameObject().tag() != "HeadUser") return;
  // As a scene-wide find by tag: active objects only, kept ones included.
  bool taken = false;
  SceneManager& scenes = Engine::Get().scenes();
  for (Scene* scene : {&scenes.active(), &scenes.persistent()})
    for (auto& root : scene->roots())
      root->ForEachInHierarchy(
          [&](SceneObject& o) {
            if (o.tag() == "FloatingHead") taken = true;
          },
          false);
  // With several "HeadUser" objects, the first to run takes the tag and later ones find it taken
  // and keep their own.
  if (!taken) gameObject().SetTag("FloatingHead");
}

}  // namespace bookar
