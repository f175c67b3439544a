#pragma once
// `bookar view`: the book in a desktop window, in real time, over a camera
// picture, drawn by the OpenGL renderer on the window's context.
#include <iosfwd>
#include <string>
#include <vector>

#include "backends/window/input.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/scene_object.h"
#include "platform/services/input.h"
#include "platform/task_result.h"

namespace bookar {

class Engine;

struct ViewOptions {
  std::string project;
  std::string scene;          // default: the book's first scene
  std::string camera = "0";   // the first webcam, a video file or a picture sequence
  int width = 1280, height = 720;
};

// Parses `view` arguments; a failure with a message on bad usage.
TaskResult<ViewOptions> ParseViewOptions(const std::vector<std::string>& args);
// Opens the window and runs until it is closed or the app quits; the exit status.
int RunView(const ViewOptions& options, std::ostream& out);

// What a key's action does to the running book, as the phone would:
// back clicks the VR back button (when it shows), else the AR back button
// (shown or not), and leaves the app where there is neither; pause pauses or resumes the
// app; the viewing setting switches hand-held and headset as the menu does
// and loads the scene again, since scenes read it when they start. False
// when the view should close.
bool ApplyViewAction(Engine& engine, window::ViewAction action);

// A click past the UI acts on the 3-D gaze items as a full reticle does:
// the running fill over the item the gaze rests on (the item under the
// mouse where the mouse moves the gaze, else at the view's centre) ends at
// once in the reticle's click. Where the reticle is not filling (no item,
// one already triggered, the one clicked last) nothing happens, as on the
// phone. True when an item was clicked.
bool ClickGazedItem(Engine& engine);

// The mouse wheel as the phone's two-finger pinch about the pointer (the
// capture's pinch zoom): while the wheel turns, two fingers stand on either
// side of the pointer, kStartSpread apart, and each notch away from the user
// spreads them by kNotch pixels, each notch back closes them (to kMinSpread
// at least); they lift in the second frame without a turn. The fingers go
// to the input service as the runner's `touch` lines put them.
class WheelPinch {
 public:
  static constexpr float kStartSpread = 400, kNotch = 20, kMinSpread = 20;
  // The fingers down in the coming frame (screen pixels from the bottom
  // left), for `notches` turned since the last one with the pointer at
  // `pointer`; none when no pinch is going on.
  std::vector<HeadlessInput::Finger> Frame(float notches, Vector2 pointer);
  bool pinching() const { return down_; }

 private:
  bool down_ = false;
  int still_ = 0;  // frames without a turn
  float spread_ = kStartSpread, pending_ = 0;
  Vector2 centre_{0, 0};
};

class UiEventSystem;

// A frame's presses, typing and keys, in order, to the screen's UI as a
// phone's touch screen and keyboard give them: a press and release is a
// click at that point of a screen of `width` x `height` pixels (one that met
// no UI element and moved less than a few pixels is a gaze click,
// ClickGazedItem); while a field
// is edited, text goes into it, Backspace erases, Enter and Escape end the
// edit and no other key does its action. The actions of the other keys and
// of the window (its closing), to apply in order.
std::vector<window::ViewAction> RouteWindowInput(UiEventSystem& ui, const window::InputFrame& in, int width,
                                                 int height);

// The mouse moves the gaze point: for the gaze ray's cast (the frame's
// updates) the gaze camera turns towards where the pixel under the mouse
// looks as drawn (render::ScreenRay: in a headset through the eye under
// it), and it turns back before anything is drawn, so the picture stays
// where the camera sees it. With the mouse outside the window, or in scenes
// steered by the gyroscope, the gaze is the view's centre.
class MouseGaze {
 public:
  explicit MouseGaze(Engine& engine);
  ~MouseGaze();
  MouseGaze(const MouseGaze&) = delete;
  MouseGaze& operator=(const MouseGaze&) = delete;
  // The mouse, 0..1 of the window from its top left.
  void Set(bool inside, float x, float y);

 private:
  void Aim();
  void Restore();
  Engine& engine_;
  int aim_ = 0, restore_ = 0;
  bool inside_ = false;
  float x_ = 0.5f, y_ = 0.5f;
  Ref<Transform> turned_;
  Quaternion saved_{1, 0, 0, 0}, applied_{1, 0, 0, 0};
};

}  // namespace bookar
