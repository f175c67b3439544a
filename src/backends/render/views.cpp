/*
 * Works out which pixels each camera covers and turns a screen pixel into a ray in the world.
 * ScreenRay picks the camera on top at the pixel, casts its ray with RayOf, and tests that ray
 * against the pictures in the world that show another camera's target texture. When it hits one,
 * the point on the picture becomes a pixel of that texture, and RayOf runs again for the camera
 * behind it. That second ray is not followed into further pictures.
 */
#include "backends/render/views.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "backends/render/gl_renderer.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"

namespace bookar::render {

PixelRect CameraViewport(const Camera& c, int width, int height) {
  PixelRect r;
  r.x = std::clamp(static_cast<int>(std::lround(c.rect.x * width)), 0, width);
  r.y = std::clamp(static_cast<int>(std::lround(c.rect.y * height)), 0, height);
  // The size is limited by what is left beyond the clamped corner: on a 1000 pixel target, x 0.5
  // with width 0.75 gives x = 500 and w = 500, not 750.
  r.w = std::clamp(static_cast<int>(std::lround(c.rect.z * width)), 0, width - r.x);
  r.h = std::clamp(static_cast<int>(std::lround(c.rect.w * height)), 0, height - r.y);
  return r;
}

void ScreenViews(const std::vector<Camera*>& cameras, int width, int height, std::vector<PixelRect>& out) {
  out.clear();
  for (const Camera* c : cameras) {
    if (c->targetTexture) continue;
    PixelRect r = CameraViewport(*c, width, height);
    if (r.w > 0 && r.h > 0 && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  }
  if (out.empty()) out.push_back({0, 0, width, height});
}

namespace {

bool Drawn(const Component& c) { return c.isActiveAndEnabled() && !c.IsDestroyed(); }

bool InMask(const Camera& c, const SceneObject& o) {
  // The range test comes before the shift, which is undefined for a negative count or one of 32
  // and more. A layer outside it is in no mask.
  int layer = o.layer();
  return layer >= 0 && layer <= 31 && ((static_cast<unsigned>(c.cullingMask) >> layer) & 1u);
}

// The ray of `c` through `pixel` of its viewport `v`, as it is drawn.
std::optional<WorldRay> RayOf(const Camera& c, const PixelRect& v, Vector2 pixel, const IArTracking* tracking) {
  if (v.w <= 0 || v.h <= 0) return std::nullopt;
  Matrix4 projection = CameraProjection(c, v.w, v.h, tracking);
  const Transform& t = c.transform();
  // As the renderer builds it: the engine looks along +z, OpenGL's eye space along -z.
  Matrix4 view = glm::scale(Matrix4(1.0f), Vector3(1, 1, -1)) * glm::inverse(math::TRS(t.position(), t.rotation(), Vector3(1)));
  Matrix4 inverse = glm::inverse(projection * view);
  // Maps the pixel to -1..1 across the viewport: with v.x = 100 and v.w = 200, pixel 250 gives
  // 0.5.
  float nx = (pixel.x - static_cast<float>(v.x)) / static_cast<float>(v.w) * 2 - 1;
  float ny = (pixel.y - static_cast<float>(v.y)) / static_cast<float>(v.h) * 2 - 1;
  Vector4 nearPoint = inverse * Vector4(nx, ny, -1, 1), farPoint = inverse * Vector4(nx, ny, 1, 1);
  if (nearPoint.w == 0 || farPoint.w == 0) return std::nullopt;
  Vector3 a = Vector3(nearPoint) / nearPoint.w, b = Vector3(farPoint) / farPoint.w;
  float len = glm::length(b - a);
  // Written as a negation so that a NaN length is refused too.
  if (!(len > 1e-9f) || !std::isfinite(len)) return std::nullopt;
  return WorldRay{a, (b - a) / len, &c};
}

}  // namespace

bool ScreenRay(Engine& engine, int width, int height, Vector2 pixel, WorldRay& out) {
  const IArTracking* tracking = engine.services().Get<IArTracking>();
  std::vector<Camera*> cameras = engine.scenes().FindComponents<Camera>();
  // The deepest screen camera over the pixel drew it last.
  const Camera* eye = nullptr;
  PixelRect eyeView;
  for (const Camera* c : cameras) {
    if (!Drawn(*c) || c->targetTexture) continue;
    PixelRect v = CameraViewport(*c, width, height);
    // At equal depth the camera later in the list wins.
    if (v.Contains(pixel) && (!eye || c->depth >= eye->depth)) eye = c, eyeView = v;
  }
  if (!eye) return false;
  std::optional<WorldRay> ray = RayOf(*eye, eyeView, pixel, tracking);
  if (!ray) return false;
  // A picture in the world of another camera's target, as drawn: a quad one
  // unit tall at its object, as wide as its texture's shape.
  float nearest = 0;
  std::optional<WorldRay> through;
  for (RawImage* raw : engine.scenes().FindComponents<RawImage>()) {
    if (!Drawn(*raw) || !raw->texture || raw->gameObject().GetComponent<RectTransform>() ||
        !InMask(*eye, raw->gameObject()) || !ShownByTracking(raw->gameObject()))
      continue;
    const Camera* source = nullptr;
    for (const Camera* c : cameras)
      if (c != eye && Drawn(*c) && c->targetTexture && c->targetTexture == raw->texture) source = c;
    int tw = raw->texture->width(), th = raw->texture->height();
    if (!source || tw <= 0 || th <= 0) continue;
    Matrix4 toLocal = glm::inverse(raw->transform().localToWorldMatrix() *
                                   glm::scale(Matrix4(1.0f), Vector3(static_cast<float>(tw) / th, 1, 1)));
    // The w of 1 or 0 applies the translation to the point but not to the direction. The local
    // direction is not made unit again, so t remains a distance along the world ray and can be
    // compared between pictures of different scale.
    Vector3 o = Vector3(toLocal * Vector4(ray->origin, 1)), d = Vector3(toLocal * Vector4(ray->direction, 0));
    if (d.z == 0) continue;
    float t = -o.z / d.z;
    Vector3 q = o + d * t;
    if (t < 0 || std::abs(q.x) > 0.5f || std::abs(q.y) > 0.5f || (through && t >= nearest)) continue;
    // The quad spans -0.5 to 0.5, so q.x = 0.25 on a texture 800 wide is pixel 600.
    Vector2 at((q.x + 0.5f) * static_cast<float>(tw), (q.y + 0.5f) * static_cast<float>(th));
    // `nearest` moves only when the source camera yields a ray, so a picture that gives none does
    // not hide one behind it.
    if (auto r = RayOf(*source, CameraViewport(*source, tw, th), at, tracking)) through = r, nearest = t;
  }
  out = through ? *through : *ray;
  return true;
}

}  // namespace bookar::render
