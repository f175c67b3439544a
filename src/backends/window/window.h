#pragma once
// A desktop window with an OpenGL 3.3 core context (SDL2). The renderer
// draws with the window's context (Context()) into its own framebuffers and
// presents the finished screen to the window.
#include <memory>
#include <string>

#include "backends/render/gl_context.h"
#include "platform/task_result.h"

struct SDL_Window;

namespace bookar::window {

class Window {
 public:
  // Fails with the reason when there is no display or no OpenGL 3.3 core.
  static TaskResult<std::unique_ptr<Window>> Open(const std::string& title, int width, int height);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The window's context for the renderer; given once. It must be gone
  // before the window is (the view drops its engine first).
  std::unique_ptr<render::GlContext> TakeContext();
  // The framebuffer's size in pixels.
  void DrawableSize(int& width, int& height) const;
  void Swap();
  void SetTitle(const std::string& title);
  // Waits for vertical sync where the display has it (false: it has not).
  bool vsync() const { return vsync_; }

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool contextTaken_ = false;
  bool vsync_ = false;
};

}  // namespace bookar::window
