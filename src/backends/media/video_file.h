#pragma once
// How every video file is opened (the media decoder's clips, the camera
// tracker's recorded sources): FFmpeg for the book's clips, OpenCV's own
// reader for plain MJPEG. Never the other back-ends, which would take a path
// for a device or a pipeline description (and one of them leaks inside a
// system library on files it cannot read).
#include <string>

#include <opencv2/videoio.hpp>

namespace bookar {

inline bool OpenVideoFile(cv::VideoCapture& cap, const std::string& file) {
  return cap.open(file, cv::CAP_FFMPEG) || cap.open(file, cv::CAP_OPENCV_MJPEG);
}

}  // namespace bookar
