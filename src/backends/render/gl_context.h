#pragma once
// The OpenGL 3.3 core context the renderer draws with. The renderer never
// asks where it came from: EGL's surfaceless platform offscreen (Mesa's
// software rasteriser on a machine without a GPU), or a window's context
// (backends/window). Everything is drawn into framebuffer objects; a
// window's framebuffer only receives the finished screen.
#include <memory>
#include <string>

namespace bookar::render {

class GlContext {
 public:
  // An offscreen context with no window and no display; null with the
  // reason in `error` when none can be made.
  static std::unique_ptr<GlContext> CreateOffscreen(std::string& error);
  virtual ~GlContext() = default;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  virtual void MakeCurrent() = 0;
  std::string Description() const;  // version and renderer strings

 protected:
  GlContext() = default;
};

}  // namespace bookar::render
