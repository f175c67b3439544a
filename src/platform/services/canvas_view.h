#pragma once
// A UI canvas drawn in software into the target of the camera that shows
// it: the photo booth's photo is the camera picture with the overlay on
// top, as the child sees it. Raw images and images under `canvas` are drawn
// in hierarchy order (later ones on top), each at its place in the canvas:
// its local position (canvas units, from the canvas centre, y up) added up
// to the canvas, its RectTransform size times its local scale (a negative
// scale mirrors it), turned by its local z angle. Pixels are sampled
// nearest and blended by alpha times the element's colour alpha.
#include "platform/scene_object.h"
#include "platform/services/rendering.h"

namespace bookar {

class CanvasView : public Component, public ICameraContent {
 public:
  Ref<SceneObject> canvas;  // its RectTransform's size spans the camera's view
  void DrawInto(const Camera& camera, RenderTexture& target) override;
};

// The same drawing into any RGBA picture of the canvas's whole view.
void DrawCanvas(const SceneObject& canvas, Image& out);

}  // namespace bookar
