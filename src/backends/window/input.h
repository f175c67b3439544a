#pragma once
// Keyboard and mouse of the view window, turned into what a phone gives the
// book: the back key, pause and resume, the viewing setting the menu would
// choose, where the gaze points and how the head turns.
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

// What the window's events gave since the last frame.
struct InputFrame {
  std::vector<ViewAction> actions;  // in order
  // The mouse in the window, 0..1 from the top left; inside: over the window.
  float mouseX = 0.5f, mouseY = 0.5f;
  bool mouseInside = false;
  // A drag with the left button held (window fractions moved), and the
  // arrow keys held, for turning the head in scenes steered by the gyroscope.
  float dragX = 0, dragY = 0;
  int turnX = 0, turnY = 0;  // -1, 0, 1
  bool resized = false;
};

class WindowInput {
 public:
  // Reads every pending event of the window (the caller owns SDL's video).
  void Poll(InputFrame& out);
  // One event into `out`; `width`, `height`: the window's size in screen units.
  void Translate(const SDL_Event& event, int width, int height, InputFrame& out);

 private:
  float mouseX_ = 0.5f, mouseY_ = 0.5f;
  bool inside_ = false, dragging_ = false;
  int left_ = 0, right_ = 0, up_ = 0, down_ = 0;
};

}  // namespace bookar::window
