#include "backends/window/window.h"

#include <SDL.h>

#include <string>

namespace bookar::window {

namespace {
class SdlGlContext final : public render::GlContext {
 public:
  SdlGlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlGlContext() override { SDL_GL_DeleteContext(context_); }
  void MakeCurrent() override {
    if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};
}  // namespace

TaskResult<std::unique_ptr<Window>> Window::Open(const std::string& title, int width, int height) {
  using R = TaskResult<std::unique_ptr<Window>>;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return R::Failure(std::string("cannot open a window: ") + SDL_GetError() + " (is there a display? set DISPLAY)");
  // With no display SDL falls back to a window nobody sees; unless asked
  // for by name (SDL_VIDEODRIVER), that is no window at all.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return R::Failure("cannot open a window: there is no display (set DISPLAY or WAYLAND_DISPLAY)");
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The renderer keeps its own depth buffers; the window only shows the screen.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  std::unique_ptr<Window> w(new Window);
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    std::string why = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return R::Failure(std::move(why));
  }
  SDL_GLContext context = SDL_GL_CreateContext(w->window_);
  if (!context) {
    // w's destructor closes the window.
    return R::Failure(std::string("the window has no OpenGL 3.3 core context: ") + SDL_GetError());
  }
  w->context_ = context;
  w->vsync_ = SDL_GL_SetSwapInterval(1) == 0;
  return R::Success(std::move(w));
}

Window::~Window() {
  if (context_ && !contextTaken_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  // SDL's video stays up for the process's life (a later window uses it
  // again). Quitting it closes the display, which unloads the OpenGL
  // driver, and the driver's own data would go with it unfreed, reported by
  // the leak checker as lost.
}

std::unique_ptr<render::GlContext> Window::TakeContext() {
  if (contextTaken_ || !context_) return nullptr;
  contextTaken_ = true;
  return std::make_unique<SdlGlContext>(window_, static_cast<SDL_GLContext>(context_));
}

void Window::DrawableSize(int& width, int& height) const { SDL_GL_GetDrawableSize(window_, &width, &height); }

void Window::Swap() { SDL_GL_SwapWindow(window_); }

void Window::SetTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

}  // namespace bookar::window
