// The view's window, only where there is a display (the view trial's Xvfb,
// a desktop); skipped elsewhere. It opens with an OpenGL context, twice in
// one process, and closes with nothing left behind for the leak checker.
#include <cstdlib>

#include <gtest/gtest.h>

#include "backends/window/window.h"

namespace bookar::window {
namespace {

TEST(ViewWindow, OpensWithItsOpenGlContextAndClosesCleanlyAgainAndAgain) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
  for (int i = 0; i < 2; ++i) {
    auto opened = Window::Open("bookar window test", 64, 48);
    ASSERT_TRUE(opened) << opened.ErrorText();
    std::unique_ptr<Window> w = std::move(opened).Value();
    int width = 0, height = 0;
    w->DrawableSize(width, height);
    EXPECT_GE(width, 64);
    EXPECT_GE(height, 48);
    std::unique_ptr<render::GlContext> context = w->TakeContext();
    ASSERT_TRUE(context);
    EXPECT_FALSE(w->TakeContext()) << "given once";
    context->MakeCurrent();
    w->Swap();
    context.reset();  // before the window, as the view does
  }
}

}  // namespace
}  // namespace bookar::window
