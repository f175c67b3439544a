// The view's keys and mouse, from events made by hand (no display).
#include <SDL.h>

#include <cstdio>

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
  // Keys go in order to the screen's UI, which decides what they do (a
  // field being edited takes them); the window's closing is an action.
  ASSERT_EQ(f.ui.size(), 3u);
  EXPECT_EQ(f.ui[0].key, SDLK_p);
  EXPECT_FALSE(f.ui[0].repeat);
  EXPECT_TRUE(f.ui[1].repeat);
  EXPECT_EQ(f.ui[2].key, SDLK_v);
  EXPECT_EQ(f.actions, (std::vector<ViewAction>{ViewAction::Quit}));
}

TEST(ViewMouse, ClicksAndTypingComeInOrderAndAHeldButtonIsATouch) {
  WindowInput input;
  InputFrame f;
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.x = 50;
  down.button.y = 25;
  SDL_Event up = down;
  up.type = SDL_MOUSEBUTTONUP;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "é1");
  SDL_Event right = down;
  right.button.button = SDL_BUTTON_RIGHT;  // not a touch
  input.Translate(right, 200, 100, f);
  input.Translate(down, 200, 100, f);
  input.Translate(up, 200, 100, f);
  input.Translate(text, 200, 100, f);
  ASSERT_EQ(f.ui.size(), 3u);
  EXPECT_EQ(f.ui[0].kind, UiInput::Kind::Press);
  EXPECT_FLOAT_EQ(f.ui[0].x, 0.25f);
  EXPECT_FLOAT_EQ(f.ui[0].y, 0.25f);
  EXPECT_EQ(f.ui[1].kind, UiInput::Kind::Release);
  EXPECT_EQ(f.ui[2].kind, UiInput::Kind::Text);
  EXPECT_EQ(f.ui[2].text, "é1");
  EXPECT_TRUE(f.touching);  // pressed in this frame, though released
  InputFrame next;
  input.Translate(text, 200, 100, next);
  EXPECT_FALSE(next.touching);
  input.Translate(down, 200, 100, next);
  InputFrame held;
  input.Translate(text, 200, 100, held);
  EXPECT_TRUE(held.touching);  // still down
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
  // A later frame with no events: the mouse rests where it was, the button and the key still held.
  InputFrame quiet;
  input.Current(quiet);
  EXPECT_TRUE(quiet.mouseInside);
  EXPECT_FLOAT_EQ(quiet.mouseX, 0.75f);
  EXPECT_TRUE(quiet.touching);
  EXPECT_EQ(quiet.turnY, 1);
  EXPECT_FLOAT_EQ(quiet.dragX, 0) << "a drag is only what moved in the frame";
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  input.Translate(leave, 200, 100, f);
  EXPECT_FALSE(f.mouseInside);  // the gaze goes back to the centre
}

}  // namespace
}  // namespace bookar::window
