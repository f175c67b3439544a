/*
 * Makes an OpenGL 3.3 core context with no window, through EGL's surfaceless platform.
 * CreateOffscreen runs the EGL steps in their required order: display, initialise, bind the API,
 * create the context. It hands the result over already current, so its caller can issue GL calls
 * at once. A failure after initialising terminates the display again.
 */
#include "backends/render/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "backends/render/gl.h"

namespace bookar::render {

namespace {
class EglContext final : public GlContext {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglContext() override;
  void MakeCurrent() override;

 private:
  EGLDisplay display_;
  EGLContext context_;
};
}  // namespace

std::unique_ptr<GlContext> GlContext::CreateOffscreen(std::string& error) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error = "EGL has no eglGetPlatformDisplayEXT";
    return nullptr;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    error = "cannot open EGL's surfaceless display (is libgl1-mesa-dri installed?)";
    return nullptr;
  }
  // EGL's default API is OpenGL ES, so this must come before eglCreateContext for the attributes
  // below to mean desktop OpenGL.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    error = "EGL cannot bind the OpenGL API";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No framebuffer configuration is chosen, because the context never gets an EGL surface: drawing
  // goes into framebuffer objects.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    eglTerminate(display);
    error = "EGL cannot make an OpenGL 3.3 core context";
    return nullptr;
  }
  auto c = std::make_unique<EglContext>(display, context);
  c->MakeCurrent();
  return c;
}

EglContext::~EglContext() {
  if (!display_) return;
  // Released first, since EGL puts off destroying a context while it is still current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) eglDestroyContext(display_, context_);
  // The display stays initialised: EGL keeps one per process anyway, and
  // terminating it unloads Mesa's driver, whose few allocations would then
  // read as leaks from a module that no longer exists.
}

void EglContext::MakeCurrent() {
  // Skips the switch when this context is already current on the calling thread, so calling it
  // before each piece of drawing is cheap.
  if (eglGetCurrentContext() != context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

// Describes the context current on the calling thread; a string GL does not give becomes "?".
std::string GlContext::Description() const {
  auto str = [](GLenum e) {
    const GLubyte* s = glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return "OpenGL " + str(GL_VERSION) + " on " + str(GL_RENDERER);
}

}  // namespace bookar::render
