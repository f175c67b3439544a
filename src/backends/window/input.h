#pragma once
// Keyboard and mouse of the view window, turned into what a phone gives the
// book: the back key, pause and resume, the viewing setting the menu would
// choose, where the gaze points and how the head turns, and the touches,
// clicks and typing that reach the screen's UI.
#include <string>
#include <vector>

union SDL_Event;

namespace bookar::window {

enum class ViewAction {
  None,
  Back,            // Escape, Backspace (the phone's back key)
  Pause,           // P: pause or resume the app
  ViewingSetting,  // V: hand-held <-> headset
  Quit,            // the window closed
};

// The action of a key (an SDL key code); None for the others.
ViewAction ActionForKey(int keycode);

// A press, a release, typed text or a key, for the screen's UI; what a key
// does depends on whether a field is being edited when it comes.
struct UiInput {
  enum class Kind { Press, Release, Text, Key };
  Kind kind = Kind::Key;
  float x = 0, y = 0;  // Press, Release: the left button (or a finger), window fractions from the top left
  std::string text;    // Text: UTF-8
  int key = 0;         // Key: the SDL key code
  bool repeat = false;  // Key: held down, not pressed
};

// What the window's events gave since the last frame.
struct InputFrame {
  std::vector<ViewAction> actions;  // in order: the window closed
  std::vector<UiInput> ui;          // in order: presses, releases, typing and keys
  // The mouse in the window, 0..1 from the top left; inside: over the window.
  float mouseX = 0.5f, mouseY = 0.5f;
  bool mouseInside = false;
  // A drag with the left button held (window fractions moved), and the
  // arrow keys held, for turning the head in scenes steered by the gyroscope.
  float dragX = 0, dragY = 0;
  int turnX = 0, turnY = 0;  // -1, 0, 1
  // The left button (or a finger) down at the end of the frame or pressed in
  // it: a touch at the mouse position.
  bool touching = false;
  bool resized = false;
  // Mouse wheel notches turned in the frame (away from the user: positive).
  float wheel = 0;
};

class WindowInput {
 public:
  // Reads every pending event of the window (the caller owns SDL's video).
  void Poll(InputFrame& out);
  // One event into `out`; `width`, `height`: the window's size in screen units.
  void Translate(const SDL_Event& event, int width, int height, InputFrame& out);
  // What is held from frame to frame into `out`: the mouse, whether it is
  // over the window, the left button and the arrow keys.
  void Current(InputFrame& out) const;

 private:
  float mouseX_ = 0.5f, mouseY_ = 0.5f;
  bool inside_ = false, dragging_ = false;
  int left_ = 0, right_ = 0, up_ = 0, down_ = 0;
};

}  // namespace bookar::window
