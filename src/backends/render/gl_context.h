#pragma once
// An OpenGL 3.3 core context with no window and no display: EGL's
// surfaceless platform (Mesa's software rasteriser on a machine without a
// GPU). Everything is drawn into framebuffer objects.
#include <memory>
#include <string>

namespace bookar::render {

class GlContext {
 public:
  // Null with the reason in `error` when no context can be made.
  static std::unique_ptr<GlContext> CreateOffscreen(std::string& error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  void MakeCurrent();
  std::string Description() const;  // version and renderer strings

 private:
  GlContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace bookar::render
