// The view's keys and mouse, from events made by hand (no display).
#include <SDL.h>

#include <gtest/gtest.h>

#include "backends/window/input.h"

namespace bookar::window {
namespace {

SDL_Event Key(SDL_Keycode key, bool down = true, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST(ViewKeys, EachKeyHasItsPhoneAction) {
  struct Case {
    SDL_Keycode key;
    ViewAction action;
  } cases[] = {
      {SDLK_ESCAPE, ViewAction::Back},  {SDLK_BACKSPACE, ViewAction::Back}, {SDLK_AC_BACK, ViewAction::Back},
      {SDLK_p, ViewAction::Pause},      {SDLK_v, ViewAction::ViewingSetting}, {SDLK_q, ViewAction::None},
      {SDLK_SPACE, ViewAction::None},   {SDLK_LEFT, ViewAction::None},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionForKey(c.key), c.action) << SDL_GetKeyName(c.key);
}

TEST(ViewKeys, AnActionHappensOncePerPressAndClosingTheWindowQuits) {
  WindowInput input;
  InputFrame f;
  input.Translate(Key(SDLK_p), 100, 100, f);
  input.Translate(Key(SDLK_p, true, true), 100, 100, f);  // held: repeats are not presses
  input.Translate(Key(SDLK_p, false), 100, 100, f);
  input.Translate(Key(SDLK_v), 100, 100, f);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  input.Translate(quit, 100, 100, f);
  EXPECT_EQ(f.actions, (std::vector<ViewAction>{ViewAction::Pause, ViewAction::ViewingSetting, ViewAction::Quit}));
}

TEST(ViewMouse, TheMouseIsAFractionOfTheWindowAndADragTurns) {
  WindowInput input;
  InputFrame f;
  EXPECT_FALSE(f.mouseInside);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 150;
  move.motion.y = 50;
  move.motion.xrel = 30;
  input.Translate(move, 200, 100, f);
  EXPECT_TRUE(f.mouseInside);
  EXPECT_FLOAT_EQ(f.mouseX, 0.75f);
  EXPECT_FLOAT_EQ(f.mouseY, 0.5f);
  EXPECT_FLOAT_EQ(f.dragX, 0);  // no button held: no drag
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  input.Translate(down, 200, 100, f);
  input.Translate(move, 200, 100, f);
  EXPECT_FLOAT_EQ(f.dragX, 0.15f);
  // Arrow keys held turn until released.
  input.Translate(Key(SDLK_LEFT), 200, 100, f);
  input.Translate(Key(SDLK_UP), 200, 100, f);
  EXPECT_EQ(f.turnX, -1);
  EXPECT_EQ(f.turnY, 1);
  input.Translate(Key(SDLK_LEFT, false), 200, 100, f);
  EXPECT_EQ(f.turnX, 0);
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  input.Translate(leave, 200, 100, f);
  EXPECT_FALSE(f.mouseInside);  // the gaze goes back to the centre
}

}  // namespace
}  // namespace bookar::window
