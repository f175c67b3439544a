#pragma once
// Writes the rendered screen, frame by frame, to a video file (OpenCV's
// writer through FFmpeg): MPEG-4 part 2 ("mp4v") in the container the file
// name asks for (.mp4, .avi, .mkv, ...).
#include <memory>
#include <string>

#include "platform/image.h"

namespace bookar {

class VideoRecorder {
 public:
  // Null with the reason in `error` when the file cannot be written.
  static std::unique_ptr<VideoRecorder> Open(const std::string& file, int width, int height, double fps,
                                             std::string& error);
  ~VideoRecorder();
  // One frame (RGBA or RGB, rows from the top, of the size given to Open).
  bool Write(const Image& frame, std::string& error);
  // Finishes the file; false (with the reason) when it did not come out.
  bool Close(std::string& error);
  int frames() const { return frames_; }

 private:
  struct Impl;
  VideoRecorder();
  std::unique_ptr<Impl> impl_;
  int frames_ = 0;
};

}  // namespace bookar
