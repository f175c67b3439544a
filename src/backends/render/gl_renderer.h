#pragma once
// The OpenGL renderer behind the rendering services. Installed in an engine,
// it draws every frame in the render phase: cameras with a target texture,
// then the screen's cameras, all in rising depth, then the UI over the
// screen. The screen is an offscreen picture of the IScreen size.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/math.h"
#include "platform/services/rendering.h"

namespace bookar {
class Engine;
class IArTracking;
class SceneObject;
class Texture;
}  // namespace bookar

namespace bookar::render {
class GlContext;
}  // namespace bookar::render

namespace bookar::render {

struct RenderOptions {
  Color ambient{0.35f, 0.35f, 0.35f, 1};
  // Folders with a shaders.json (name -> stage files), e.g. src/effects/shaders.
  std::vector<std::string> shaderFolders;
  // Where renderers' model files ("models/planet.gltf") are found: the book's folder.
  std::string modelFolder;
  // The UI that stands in the middle of the view (the gaze reticle, which
  // marks where the gaze ray goes), found each frame: it and what lies under
  // it are laid out in each of the screen's views (ScreenViews: a headset's
  // two eyes) rather than once over the screen. None: all UI spans the screen.
  std::function<const SceneObject*()> viewCentredUi;
};

class GlRenderer final : public IRenderBackend, public std::enable_shared_from_this<GlRenderer> {
 public:
  // An offscreen renderer (EGL, no display); null with the reason in `error`.
  static std::shared_ptr<GlRenderer> CreateOffscreen(const RenderOptions& options, std::string& error);
  // A renderer on a context made elsewhere (a window's); it becomes current.
  static std::shared_ptr<GlRenderer> Create(std::unique_ptr<GlContext> context, const RenderOptions& options,
                                            std::string& error);
  ~GlRenderer() override;

  // Becomes the engine's render backend (its services then own it) and
  // draws its frames. Uninstall hands the engine back to headless drawing.
  void Install(Engine& engine);
  void Uninstall();

  void DrawCamera(Camera& camera) override;
  // The screen as last drawn (rows from the top, RGBA).
  Image ReadScreen();
  // Copies the screen as last drawn to the context's own framebuffer of
  // width x height pixels (a window's), scaled to fill it.
  void PresentScreen(int width, int height);
  std::string Description() const;

 private:
  struct Impl;
  GlRenderer();
  std::unique_ptr<Impl> impl_;
};

// The projection of a camera that sees the world through a tracked camera of
// `intrinsics`, its frame fitted to cover a viewport of `width` x `height`
// pixels (cropping what does not fit), as OpenGL takes it: a point in the
// camera's eye space (x right, y up, looking along -z) lands where the
// tracker's pixel would be.
Matrix4 IntrinsicsProjection(double fx, double fy, double cx, double cy, int frameWidth, int frameHeight, int width,
                             int height, float nearClip, float farClip);

// The projection a camera is drawn with into a viewport of `width` x
// `height` pixels: for the AR camera (one with a CameraBackgroundBehaviour)
// the tracker's camera when `tracking` knows it, else the camera's own.
Matrix4 CameraProjection(const Camera& camera, int width, int height, const IArTracking* tracking);

}  // namespace bookar::render
