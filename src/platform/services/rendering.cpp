/*
 * Gives renderers their materials and turns camera settings into projections, world points and
 * drawn frames. The size of the target feeds the pixel size, the aspect and then the projection,
 * so they agree on one surface. An enabled camera with a target texture draws from a render phase
 * hook, unless a render backend is installed; a direct call to Render goes to that backend.
 */
#include "platform/services/rendering.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"
#include "platform/services/physics.h"

namespace bookar {

// ---- Renderer -----------------------------------------------------------------

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
  // Clearing the flag makes the next material() call copy again, so edits made through it don't
  // reach the shared material.
  material_ = std::move(m);
  ownsInstance_ = false;
}

// Without a shared material the instance is a default one. The result refers to the field itself,
// so it follows a later SetSharedMaterial.
const std::shared_ptr<Material>& Renderer::material() {
  if (!ownsInstance_) {
    auto copy = material_ ? std::make_shared<Material>(*material_) : std::make_shared<Material>();
    if (material_) copy->name = material_->name + " (Instance)";
    material_ = std::move(copy);
    ownsInstance_ = true;
  }
  return material_;
}

// ---- Camera -------------------------------------------------------------------

Camera* Camera::main() {
  Engine* e = Engine::Current();
  if (!e) return nullptr;
  for (Camera* c : e->scenes().FindComponents<Camera>(false))
    if (c->enabled() && c->gameObject().tag() == "MainCamera") return c;
  return nullptr;
}

void Camera::TargetSize(int& w, int& h) const {
  if (targetTexture) {
    w = targetTexture->width();
    h = targetTexture->height();
    return;
  }
  IScreen* screen = Service<IScreen>();
  w = screen ? screen->width() : 1920;
  h = screen ? screen->height() : 1080;
}

int Camera::pixelWidth() const {
  int w, h;
  TargetSize(w, h);
  return static_cast<int>(std::lround(rect.z * w));
}

int Camera::pixelHeight() const {
  int w, h;
  TargetSize(w, h);
  return static_cast<int>(std::lround(rect.w * h));
}

float Camera::aspect() const {
  int h = pixelHeight();
  // A viewport without height counts as square, which avoids a division by zero.
  return h > 0 ? static_cast<float>(pixelWidth()) / h : 1.0f;
}

Matrix4 Camera::projectionMatrix() const {
  float a = aspect();
  // The orthographic size is half the height: 5 at aspect 2 spans -10 to 10 across.
  if (orthographic)
    return glm::ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize, nearClipPlane,
                      farClipPlane);
  return glm::perspective(fieldOfView * math::kDegToRad, a, nearClipPlane, farClipPlane);
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
  int tw, th;
  TargetSize(tw, th);
  float px = rect.x * tw, py = rect.y * th;
  float pw = static_cast<float>(pixelWidth()), ph = static_cast<float>(pixelHeight());
  // On a full viewport 1920 wide, x = 1440 gives 0.5, halfway from the centre to the right edge.
  float nx = pw > 0 ? (screen.x - px) / pw * 2 - 1 : 0;  // -1 .. 1 across the viewport
  float ny = ph > 0 ? (screen.y - py) / ph * 2 - 1 : 0;
  // Half the height of the view at that distance: 60 degrees at distance 10 gives about 5.77.
  float halfH = orthographic ? orthographicSize : screen.z * std::tan(fieldOfView * 0.5f * math::kDegToRad);
  float halfW = halfH * aspect();
  const Transform& t = transform();
  return t.position() + t.right() * (nx * halfW) + t.up() * (ny * halfH) + t.forward() * screen.z;
}

void Camera::Render() {
  // Counted before the branches, so a call that draws nothing counts as well.
  ++renderCount_;
  // A render backend draws the scene; without one, the camera clears its
  // target and draws its software content (a tracked page, a UI canvas).
  if (IRenderBackend* backend = Service<IRenderBackend>()) {
    backend->DrawCamera(*this);
    return;
  }
  if (!targetTexture) return;
  targetTexture->DrawClear(backgroundColor);
  for (Component* c : GetComponents<Component>())
    if (auto* content = dynamic_cast<ICameraContent*>(c); content && c->enabled())
      content->DrawInto(*this, *targetTexture);
}

void Camera::OnEnable() {
  Ref<Camera> self(this);
  hookEngine_ = &engine();
  // The target and the backend are looked up at each run, so either may be set or removed while
  // the camera is enabled.
  hook_ = hookEngine_->AddPhaseHook(FramePhase::Render, [self] {
    // A render backend draws the whole frame itself, in depth order.
    if (Camera* c = self.get(); c && c->targetTexture && !Service<IRenderBackend>()) c->Render();
  });
}

void Camera::OnDisable() {
  if (hook_ && hookEngine_) hookEngine_->RemovePhaseHook(hook_);
  hook_ = 0;
  hookEngine_ = nullptr;
}

// ---- primitives -----------------------------------------------------------------

SceneObject& CreateQuad(const std::string& name, SceneObject* parent) {
  SceneObject& o = parent ? parent->CreateChild(name) : Engine::Get().scenes().active().CreateObject(name);
  o.AddComponent<Renderer>().mesh = "Quad";
  // Zero depth still takes hits: the ray enters and leaves at the same distance, which Intersect
  // accepts.
  o.AddComponent<BoxCollider>().size = Vector3(1, 1, 0);
  return o;
}

}  // namespace bookar
