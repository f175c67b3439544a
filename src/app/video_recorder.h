#pragma once
// Writes the rendered screen, frame by frame, to a video file (OpenCV's
// writer through FFmpeg): MPEG-4 Visual ("mp4v") in the container the file
// name asks for (.mp4, .avi, .mkv, ...).
#include <memory>
#include <string>

#include "platform/image.h"
#include "platform/task_result.h"

namespace bookar {

class VideoRecorder {
 public:
  // Fails with the reason when the file cannot be written.
  static TaskResult<std::unique_ptr<VideoRecorder>> Open(const std::string& file, int width, int height, double fps);
  ~VideoRecorder();
  // One frame (RGBA or RGB, rows from the top, of the size given to Open).
  TaskOutcome Write(const Image& frame);
  // Finishes the file; fails with the reason when it did not come out.
  TaskOutcome Close();
  int frames() const { return frames_; }

 private:
  struct Impl;
  VideoRecorder();
  std::unique_ptr<Impl> impl_;
  int frames_ = 0;
};

}  // namespace bookar
