#pragma once
// Where camera frames come from: a device camera (V4L2), a video file, an
// image sequence (a folder of pictures or a printf-style pattern such as
// "frames/%04d.png"), or frames handed over in memory (tests, the evaluation).
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bookar::tracking {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual bool Open(std::string* error) = 0;
  // The next frame (BGR, CV_8UC3); false at the end or when no frame came.
  virtual bool Read(cv::Mat* frame) = 0;
  virtual void Close() = 0;
  virtual double FrameRate() const { return 30; }
  // A device camera delivers in real time: its frames are grabbed on a thread
  // of their own and the newest one is used. While that thread runs it alone
  // calls the source; what the caller needs (the frame rate) is read when the
  // source opens.
  virtual bool Live() const { return false; }
  // A finite source that has delivered its last frame.
  virtual bool Finished() const { return false; }
  virtual std::string Describe() const = 0;
};

// "0" or "/dev/video2": device camera; a folder, or a path with a %d-style
// field: image sequence; any other path: a video file (a single picture is a
// one-frame sequence). loop restarts a file source at its end.
std::unique_ptr<FrameSource> MakeFrameSource(const std::string& source, bool loop, std::string* error);

// Opens the source and reads its first frame: false, with the reason, for a
// missing file or device, a file that is no picture or video, an empty
// folder or a pattern that matches nothing.
bool CheckFrameSource(const std::string& source, std::string* error);

// Frames pushed by the caller, read once each in order.
class MemoryFrameSource : public FrameSource {
 public:
  void Push(cv::Mat frame) { frames_.push_back(std::move(frame)); }
  bool Open(std::string*) override { return true; }
  bool Read(cv::Mat* frame) override;
  void Close() override {}
  bool Finished() const override { return frames_.empty(); }
  std::string Describe() const override { return "frames in memory"; }

 private:
  std::deque<cv::Mat> frames_;
};

}  // namespace bookar::tracking
