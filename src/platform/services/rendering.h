#pragma once
// Cameras, renderers and the light. Headless drawing is a clear to the
// camera's background colour: enough for captures to have the right size and
// for code to see that a frame was drawn. Every enabled camera with a target
// texture draws into it once per frame in the render phase. A render backend
// (IRenderBackend, backends/render) draws real pictures instead.
#include <memory>
#include <string>

#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/services/material.h"
#include "platform/services/texture.h"

namespace bookar {

class Engine;

// Draws a mesh with a material. The shared material may be used by many
// renderers; material() gives this renderer its own copy on first use and
// keeps it, as a per-renderer instance.
class Renderer : public Component {
 public:
  std::string mesh;  // "Quad" for quads made by CreateQuad
  bool castShadows = true;
  bool receiveShadows = true;

  const std::shared_ptr<Material>& sharedMaterial() const { return material_; }
  void SetSharedMaterial(std::shared_ptr<Material> m);
  // This renderer's own instance (a copy of the shared one, made once).
  const std::shared_ptr<Material>& material();
  // Uses `m` itself from now on, as shared.
  void SetMaterial(std::shared_ptr<Material> m) { SetSharedMaterial(std::move(m)); }
  bool HasOwnInstance() const { return ownsInstance_; }

 private:
  std::shared_ptr<Material> material_;
  bool ownsInstance_ = false;
};

class Camera;

// Something a camera shows beyond its clear, drawn in software into its
// target each time it renders: a component on the camera's object (the
// tracked page for a capture camera, a UI canvas for the photo booth).
class ICameraContent {
 public:
  virtual ~ICameraContent() = default;
  virtual void DrawInto(const Camera& camera, RenderTexture& target) = 0;
};

// What a camera clears before it draws. A skybox is drawn as the solid colour.
enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

class Camera : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  bool orthographic = false;
  float orthographicSize = 5;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Vector4 rect{0, 0, 1, 1};  // viewport (x, y, width, height), 0..1 from the bottom left
  Color backgroundColor = Color::Black();
  std::shared_ptr<RenderTexture> targetTexture;  // none: the screen
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  int cullingMask = -1;  // bit N: objects on layer N are drawn
  float depth = 0;       // cameras draw in rising depth, later ones over earlier ones

  // The first active, enabled camera tagged "MainCamera", or null.
  static Camera* main();

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;
  // OpenGL-style projection, as shaders take it.
  Matrix4 projectionMatrix() const;
  // A screen point in pixels (from the bottom left) with z the distance in
  // front of the camera, in world space.
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;

  // Draws one frame now.
  void Render();
  std::uint64_t renderCount() const { return renderCount_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void TargetSize(int& w, int& h) const;
  Engine* hookEngine_ = nullptr;  // the engine this camera lives in
  int hook_ = 0;
  std::uint64_t renderCount_ = 0;
};

// The scene's directional light: it shines along its object's forward axis.
// Lit materials take the first active, enabled one.
class Light : public Component {
 public:
  Color color = Color::White();
  float intensity = 1;
};

// What draws the pictures. Installed as a service, it draws every frame
// itself in the render phase (cameras in depth order, then the UI), so
// cameras no longer draw on their own; Camera::Render draws through it.
class IRenderBackend {
 public:
  virtual ~IRenderBackend() = default;
  // Draws one camera now, into its target texture or onto the screen.
  virtual void DrawCamera(Camera& camera) = 0;
};

// A unit quad facing -z with a renderer (mesh "Quad") and a flat box
// collider, under `parent` or at the root of the active scene.
SceneObject& CreateQuad(const std::string& name, SceneObject* parent = nullptr);

}  // namespace bookar
