/*
 * Plays back a page view set by the caller instead of recognizing one. The Show methods replace
 * the stored view, and UpdateTrackingState puts it into a state only while both the camera and the
 * image tracker are on. Tracker data goes through two steps, pending when added and loaded
 * afterwards, but neither count affects what is reported. Most calls are also logged in calls_ for
 * inspection.
 */
#include "platform/ar_sdk/scripted_tracking.h"

#include <filesystem>

#include "platform/math.h"

namespace bookar {

Matrix4 ScriptedArTracking::HeadOnPose(float distance) {
  // The page faces the camera: its +y (printed side) towards -z, its top up.
  Quaternion facing = math::Euler(-90, 0, 0);
  return math::TRS({0, 0, distance}, facing, {1, 1, 1});
}

void ScriptedArTracking::ShowPage(const std::string& name, const Matrix4& pose) {
  Trackable t;
  t.name = name;
  t.id = "id-" + name;
  t.pose = pose;
  // Setting the lowest bit keeps the handle from being zero, which would count as no page: a hash
  // of 6 becomes 7, and 0 becomes 1.
  t.nativeHandle = std::hash<std::string>{}(name) | 1;
  view_ = t;
}

void ScriptedArTracking::ShowNothing() { view_.reset(); }

// Replaces the remaining count rather than adding to it; zero or less drops nothing.
void ScriptedArTracking::DropStates(int frames) { dropStates_ = frames; }

void ScriptedArTracking::ShowZeroHandle(const std::string& name) {
  ShowPage(name, HeadOnPose());
  // Must follow ShowPage, which fills view_ and gives it a nonzero handle.
  view_->nativeHandle = 0;
}

bool ScriptedArTracking::StartCamera() {
  ++calls_.startCamera;
  camera_ = true;
  return true;
}

void ScriptedArTracking::StopCamera() {
  ++calls_.stopCamera;
  camera_ = false;
}

bool ScriptedArTracking::StartTracker(int trackerType) {
  ++calls_.startTracker;
  calls_.trackerTypes.push_back(trackerType);
  // Any other type also switches off a tracker that was running.
  tracking_ = trackerType == kImageTracker;
  return tracking_;
}

void ScriptedArTracking::StopTracker() {
  ++calls_.stopTracker;
  tracking_ = false;
}

void ScriptedArTracking::DestroyTracker() {
  ++calls_.destroyTracker;
  tracking_ = false;
}

bool ScriptedArTracking::AddTrackerData(const std::string& path, bool inPackage) {
  calls_.addedData.push_back(path);
  std::error_code ec;
  // The error_code overload reports a bad path as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error_ = "tracker data file not found: " + path;
    return false;
  }
  ++pendingData_;
  return true;
}

bool ScriptedArTracking::LoadTrackerData() {
  ++calls_.loadTrackerData;
  loadedData_ += pendingData_;
  pendingData_ = 0;
  return true;
}

void ScriptedArTracking::SetTrackingOption(int option) {
  option_ = option;
  calls_.options.push_back(option);
}

std::optional<TrackingState> ScriptedArTracking::UpdateTrackingState() {
  ++calls_.updates;
  // Dropped frames still count: after frame 5, DropStates(2) swallows 6 and 7, and the next state
  // carries frameIndex 8.
  ++frame_;
  if (dropStates_ > 0) {
    --dropStates_;
    return std::nullopt;
  }
  TrackingState s;
  s.frameIndex = frame_;
  // Recognition runs only with the camera and the image tracker started.
  if (camera_ && tracking_ && view_) s.result.trackable = view_;
  return s;
}

void ScriptedArTracking::SetZoom(int zoom) {
  // The log keeps the raw request, while zoom_ gets the clamped one: with a maximum of 10, 12 is
  // logged as 12 and applied as 10.
  zoomRequests_.push_back(zoom);
  zoom_ = zoom < 0 ? 0 : (zoom > maxZoom_ ? maxZoom_ : zoom);
}

Image ScriptedArTracking::RectifiedPageImage(int width, int height) const {
  if (!view_ || pageImage_.Empty() || width <= 0 || height <= 0) return {};
  Image out;
  out.width = width;
  out.height = height;
  out.channels = pageImage_.channels;
  out.pixels.resize(out.Stride() * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Nearest-pixel scaling by integer division: from 4 to 8 columns, x 5 reads source column 2.
      // As x stays below width, the result stays below the source width.
      int sx = x * pageImage_.width / width, sy = y * pageImage_.height / height;
      for (int c = 0; c < out.channels; ++c)
        out.pixels[(y * width + x) * out.channels + c] =
            pageImage_.pixels[(sy * pageImage_.width + sx) * pageImage_.channels + c];
    }
  return out;
}

}  // namespace bookar
