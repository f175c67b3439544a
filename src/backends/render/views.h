#pragma once
// The screen's views and where a pixel of them looks: shared by the
// renderer (the UI that stands in the middle of every view) and by code
// that must agree with the picture (the desktop viewer's mouse gaze).
#include <vector>

#include "platform/math.h"

namespace bookar {
class Camera;
class Engine;
class IArTracking;
}  // namespace bookar

namespace bookar::render {

// Pixels of a target, from its bottom left.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
  // Edges included (a mouse on the window's edge is over it).
  bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
};

// The pixels a camera draws into on a target of `width` x `height`: its
// `rect` rounded to whole pixels and clamped to the target.
PixelRect CameraViewport(const Camera& camera, int width, int height);

// The views of a screen of `width` x `height`: the viewports of `cameras`
// that draw to the screen (no target texture), each rectangle once (one
// camera over another's viewport is the same view), in the order given; the
// whole screen when none does. A headset's two eyes are two views.
void ScreenViews(const std::vector<Camera*>& cameras, int width, int height, std::vector<PixelRect>& out);

// A ray in the world.
struct WorldRay {
  Vector3 origin{0, 0, 0};
  Vector3 direction{0, 0, 1};  // unit
  const Camera* camera = nullptr;  // whose ray it is
};

// Where `pixel` of the screen (from its bottom left) looks, as drawn: the ray
// of the deepest screen camera whose viewport holds the pixel, through the
// projection it is drawn with; where that camera sees, at the pixel, a
// picture in the world of another camera's target texture (a headset's
// eyes showing the AR camera's picture), that camera's ray through the
// picture's point instead. False where no screen camera draws the pixel.
bool ScreenRay(Engine& engine, int width, int height, Vector2 pixel, WorldRay& out);

}  // namespace bookar::render
