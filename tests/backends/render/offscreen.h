#pragma once
// The set-up every renderer test starts from: a headless screen of the
// picture's size and an offscreen renderer drawing it, installed on the
// test's engine.
#include <memory>
#include <string>

#include "backends/render/gl_renderer.h"
#include "platform/engine.h"
#include "platform/services/device.h"

namespace bookar::render {

// Null, with the reason in `error`, when no offscreen context can be made.
inline std::shared_ptr<GlRenderer> InstallOffscreen(Engine& engine, int width, int height, std::string& error,
                                                    const RenderOptions& options = {},
                                                    float dpi = HeadlessScreen().dpi()) {
  auto screen = std::make_shared<HeadlessScreen>();
  screen->SetSize(width, height);
  screen->SetDpi(dpi);
  engine.services().Set<IScreen>(screen);
  auto renderer = GlRenderer::CreateOffscreen(options, error);
  if (renderer) renderer->Install(engine);
  return renderer;
}

}  // namespace bookar::render
