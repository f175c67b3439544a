/*
 * Drains SDL's event queue and folds it into one InputFrame per frame. Poll finds the window size
 * for each event, Translate converts the event, and Current writes the state that outlives a
 * frame: mouse position, dragging and arrow keys. Drag, wheel, actions and UI input add up in the
 * InputFrame, so a new frame needs a fresh one. Key presses leave Translate as plain UI keys;
 * mapping them with ActionForKey is left to the caller.
 */
#include "backends/window/input.h"

#include <SDL.h>

namespace bookar::window {

ViewAction ActionForKey(int keycode) {
  switch (keycode) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_AC_BACK:
      return ViewAction::Back;
    case SDLK_p:
      return ViewAction::Pause;
    case SDLK_v:
      return ViewAction::ViewingSetting;
    default:
      return ViewAction::None;
  }
}

void WindowInput::Poll(InputFrame& out) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    int w = 1, h = 1;
    // Window, key, text and mouse events keep the window ID in the same place, so one read serves
    // them all. When it names no window, the one under the mouse gives the size, and failing that
    // 1 by 1.
    if (SDL_Window* win = SDL_GetWindowFromID(e.window.windowID)) SDL_GetWindowSize(win, &w, &h);
    else if (SDL_Window* focus = SDL_GetMouseFocus()) SDL_GetWindowSize(focus, &w, &h);
    Translate(e, w, h, out);
  }
  // A frame without events: the mouse and the keys held stay as they were.
  Current(out);
}

void WindowInput::Current(InputFrame& out) const {
  out.mouseX = mouseX_;
  out.mouseY = mouseY_;
  out.mouseInside = inside_;
  // Keeps a touch already noted, so a press and release within the same frame still counts
  // although dragging_ is false again.
  out.touching = out.touching || dragging_;
  // Opposite keys held together cancel out: 1 - 1 gives 0.
  out.turnX = right_ - left_;
  out.turnY = up_ - down_;
}

void WindowInput::Translate(const SDL_Event& e, int width, int height, InputFrame& out) {
  // A size of zero or less becomes 1, so the divisions below are defined. As floats they give
  // fractions: x 400 in a window 800 wide is 0.5.
  float w = static_cast<float>(width > 0 ? width : 1), h = static_cast<float>(height > 0 ? height : 1);
  switch (e.type) {
    case SDL_QUIT:
      out.actions.push_back(ViewAction::Quit);
      break;
    case SDL_KEYDOWN: {
      int* held = e.key.keysym.sym == SDLK_LEFT    ? &left_
                  : e.key.keysym.sym == SDLK_RIGHT ? &right_
                  : e.key.keysym.sym == SDLK_UP    ? &up_
                  : e.key.keysym.sym == SDLK_DOWN  ? &down_
                                                   : nullptr;
      // Set rather than counted, so key repeats leave it at 1 and a single key-up clears it.
      if (held) *held = 1;
      UiInput k;
      k.key = e.key.keysym.sym;
      k.repeat = e.key.repeat != 0;
      out.ui.push_back(std::move(k));
      break;
    }
    case SDL_TEXTINPUT: {
      UiInput t;
      t.kind = UiInput::Kind::Text;
      t.text = e.text.text;
      out.ui.push_back(std::move(t));
      break;
    }
    case SDL_KEYUP:
      if (e.key.keysym.sym == SDLK_LEFT) left_ = 0;
      if (e.key.keysym.sym == SDLK_RIGHT) right_ = 0;
      if (e.key.keysym.sym == SDLK_UP) up_ = 0;
      if (e.key.keysym.sym == SDLK_DOWN) down_ = 0;
      break;
    case SDL_MOUSEMOTION:
      mouseX_ = e.motion.x / w;
      mouseY_ = e.motion.y / h;
      inside_ = true;
      if (dragging_) {
        // Several motions can come in one frame, so they are summed: 8 and then 4 pixels in a
        // window 800 wide give 0.015.
        out.dragX += e.motion.xrel / w;
        out.dragY += e.motion.yrel / h;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // A finger on a touch screen comes as the left button too.
      if (e.button.button == SDL_BUTTON_LEFT) {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        dragging_ = down;
        mouseX_ = e.button.x / w;
        mouseY_ = e.button.y / h;
        inside_ = true;
        if (down) out.touching = true;
        UiInput p;
        p.kind = down ? UiInput::Kind::Press : UiInput::Kind::Release;
        p.x = mouseX_;
        p.y = mouseY_;
        out.ui.push_back(std::move(p));
      }
      break;
    case SDL_MOUSEWHEEL:
      // With flipped (natural) scrolling SDL reports the opposite sign; negating it gives the
      // wheel's own direction.
      out.wheel += static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) inside_ = false;
      if (e.window.event == SDL_WINDOWEVENT_ENTER) inside_ = true;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) out.resized = true;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.actions.push_back(ViewAction::Quit);
      break;
    default:
      break;
  }
  Current(out);
}

}  // namespace bookar::window
