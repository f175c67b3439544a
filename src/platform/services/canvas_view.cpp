/*
 * Paints a canvas's object tree onto an RGBA picture on the CPU. DrawCanvas works out pixels per
 * canvas unit, then DrawTree visits active objects parent first; for each one with an image,
 * PlaceIn finds its place and DrawPicture samples and blends it over what is already there. The
 * visiting order is therefore the stacking order.
 */
#include "platform/services/canvas_view.h"

#include <algorithm>
#include <cmath>

#include "platform/services/ui.h"

namespace bookar {

namespace {

struct Placement {
  Vector2 centre{0, 0};  // canvas units from the canvas centre
  Vector2 size{0, 0};    // signed: a negative side is mirrored
  float degrees = 0;
};

// Only positions add up through the parents; size and angle are the object's own. A child at (10,
// 0) under a parent at (50, 20) is centred on (60, 20), whatever the parent's scale. Without a
// RectTransform the size is 100 by 100.
Placement PlaceIn(const SceneObject& canvas, const SceneObject& o) {
  Placement p;
  const RectTransform* rt = o.GetComponent<RectTransform>();
  Vector2 size = rt ? rt->size : Vector2(100, 100);
  const Transform& t = o.transform();
  p.size = {size.x * t.localScale().x, size.y * t.localScale().y};
  p.degrees = t.localEulerAngles().z;
  for (const SceneObject* a = &o; a && a != &canvas; a = a->parent()) {
    p.centre.x += a->transform().localPosition().x;
    p.centre.y += a->transform().localPosition().y;
  }
  return p;
}

// A usable raw image wins over a UIImage. The result points into the texture, and tint is written
// only when it is not null.
const Image* PictureOf(const SceneObject& o, Color& tint) {
  if (const RawImage* r = o.GetComponent<RawImage>(); r && r->enabled() && r->texture) {
    tint = r->color;
    return &r->texture->image();
  }
  if (const UIImage* i = o.GetComponent<UIImage>(); i && i->enabled() && i->sprite && i->sprite->texture) {
    tint = i->color;
    return &i->sprite->texture->image;
  }
  return nullptr;
}

void DrawPicture(const Image& src, const Color& tint, const Placement& p, float unitsToPx, Image& out) {
  if (src.Empty() || p.size.x == 0 || p.size.y == 0 || tint.a <= 0) return;
  const float rad = p.degrees * math::kDegToRad, c = std::cos(rad), s = std::sin(rad);
  // Centre in output pixels (rows from the top).
  const float cx = out.width * 0.5f + p.centre.x * unitsToPx, cy = out.height * 0.5f - p.centre.y * unitsToPx;
  const float hw = std::abs(p.size.x) * 0.5f * unitsToPx, hh = std::abs(p.size.y) * 0.5f * unitsToPx;
  // Half the diagonal covers the element at any angle: half sides of 15 and 20 px give 25.
  const float reach = std::sqrt(hw * hw + hh * hh);
  int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
  int x1 = std::min(out.width, static_cast<int>(std::ceil(cx + reach)));
  int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
  int y1 = std::min(out.height, static_cast<int>(std::ceil(cy + reach)));
  const int ch = src.channels;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Into the element's own frame (y up), undoing its turn.
      float dx = x + 0.5f - cx, dy = cy - (y + 0.5f);
      float lx = c * dx + s * dy, ly = -s * dx + c * dy;
      // Dividing by the signed size does the mirroring: lx = 25 px gives u = 0.75 at width 100,
      // but 0.25 at width -100.
      float u = lx / (p.size.x * unitsToPx) + 0.5f, v = ly / (p.size.y * unitsToPx) + 0.5f;  // 0..1, v up
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      int sx = std::min(src.width - 1, static_cast<int>(u * src.width));
      // Image rows run downwards, so v is flipped. At v = 0 the product equals the height, and the
      // min keeps it on the last row.
      int sy = std::min(src.height - 1, static_cast<int>((1 - v) * src.height));
      const std::uint8_t* sp = &src.pixels[(static_cast<std::size_t>(sy) * src.width + sx) * ch];
      float a = (ch == 4 ? sp[3] / 255.0f : 1.0f) * tint.a;
      std::uint8_t* dp = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
      const float rgb[3] = {tint.r, tint.g, tint.b};
      for (int k = 0; k < 3; ++k) {
        // Images with fewer than three channels use their first as grey.
        float sv = (ch >= 3 ? sp[k] : sp[0]) * rgb[k];
        dp[k] = static_cast<std::uint8_t>(std::lround(sv * a + dp[k] * (1 - a)));
      }
      dp[3] = static_cast<std::uint8_t>(std::lround(255 * a + dp[3] * (1 - a)));
    }
  }
}

void DrawTree(const SceneObject& canvas, const SceneObject& o, float unitsToPx, Image& out) {
  // An inactive object hides its whole subtree, and an inactive canvas draws nothing.
  if (!o.activeSelf()) return;
  Color tint;
  if (&o != &canvas)
    if (const Image* img = PictureOf(o, tint)) DrawPicture(*img, tint, PlaceIn(canvas, o), unitsToPx, out);
  for (const auto& child : o.children()) DrawTree(canvas, *child, unitsToPx, out);
}

}  // namespace

void DrawCanvas(const SceneObject& canvas, Image& out) {
  // DrawPicture steps through the output four bytes per pixel.
  if (out.channels != 4 || out.Empty()) return;
  const RectTransform* rt = canvas.GetComponent<RectTransform>();
  // Width alone sets the scale: a 1920-unit canvas in a 960 px picture gives 0.5 px per unit on
  // both axes.
  float cw = rt ? rt->size.x : static_cast<float>(out.width);
  if (cw <= 0) return;
  DrawTree(canvas, canvas, out.width / cw, out);
}

void CanvasView::DrawInto(const Camera&, RenderTexture& target) {
  if (const SceneObject* c = canvas.get()) DrawCanvas(*c, target.DrawPixels());
}

}  // namespace bookar
