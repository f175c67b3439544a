#pragma once
// `bookar view`: the book in a desktop window, in real time, over a camera
// picture, drawn by the OpenGL renderer on the window's context.
#include <iosfwd>
#include <string>
#include <vector>

#include "backends/window/input.h"

namespace bookar {

class Engine;

struct ViewOptions {
  std::string project;
  std::string scene;          // default: the book's first scene
  std::string camera = "0";   // the first webcam, a video file or a picture sequence
  int width = 1280, height = 720;
};

// Parses `view` arguments; false with a message on bad usage.
bool ParseViewOptions(const std::vector<std::string>& args, ViewOptions& out, std::string& error);
// Opens the window and runs until it is closed or the app quits; the exit status.
int RunView(const ViewOptions& options, std::ostream& out);

// What a key's action does to the running book, as the phone would:
// back clicks the VR back button (when it shows), else the AR back button
// (shown or not), and leaves the app where there is neither; pause pauses or resumes the
// app; the viewing setting switches hand-held and headset as the menu does
// and loads the scene again, since scenes read it when they start. False
// when the view should close.
bool ApplyViewAction(Engine& engine, window::ViewAction action);

}  // namespace bookar
