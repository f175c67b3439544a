/*
 * Turns rendered RGB or RGBA images into an mp4v video through OpenCV's FFmpeg writer. Open checks
 * the path and fixes the frame size, Write holds every frame to that size and converts it, and
 * Close ends the file and looks at the result on disk.
 */
#include "app/video_recorder.h"

#include <filesystem>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/format.h"

namespace bookar {

struct VideoRecorder::Impl {
  cv::VideoWriter writer;
  std::string file;
  int width = 0, height = 0;
  cv::Mat bgr;
};

VideoRecorder::VideoRecorder() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
VideoRecorder::~VideoRecorder() = default;

TaskResult<std::unique_ptr<VideoRecorder>> VideoRecorder::Open(const std::string& file, int width, int height,
                                                               double fps) {
  using R = TaskResult<std::unique_ptr<VideoRecorder>>;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path parent = fs::path(file).parent_path();
  if (file.empty() || fs::is_directory(file, ec)) {
    return R::Failure("cannot write the video \"" + file + "\": not a file name");
  }
  // A bare name such as "out.mp4" has an empty parent, meaning the current folder, so it skips
  // this check.
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    return R::Failure("cannot write the video \"" + file + "\": no folder " + parent.string());
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<VideoRecorder> r(new VideoRecorder);
  r->impl_->file = file;
  r->impl_->width = width;
  r->impl_->height = height;
  if (!r->impl_->writer.open(file, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps,
                             cv::Size(width, height))) {
    return R::Failure("cannot write the video \"" + file +
                      "\" (FFmpeg cannot make it: a container it knows, such as .mp4, in a folder this user can write)");
  }
  return R::Success(std::move(r));
}

TaskOutcome VideoRecorder::Write(const Image& frame) {
  Impl& m = *impl_;
  if (frame.width != m.width || frame.height != m.height || (frame.channels != 3 && frame.channels != 4) ||
      frame.pixels.size() < frame.Stride() * frame.height)
    return TaskOutcome::Failure(
        Cat("a frame of ", frame.width, "x", frame.height, " does not fit the video of ", m.width, "x", m.height));
  // Wraps the frame's pixels without copying; the const_cast holds because cvtColor only reads
  // them.
  cv::Mat in(frame.height, frame.width, frame.channels == 4 ? CV_8UC4 : CV_8UC3,
             const_cast<std::uint8_t*>(frame.pixels.data()), frame.Stride());
  // OpenCV's writer takes BGR, so alpha is dropped; bgr keeps its buffer between frames.
  cv::cvtColor(in, m.bgr, frame.channels == 4 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
  m.writer.write(m.bgr);
  ++frames_;
  return TaskOutcome::Success();
}

TaskOutcome VideoRecorder::Close() {
  Impl& m = *impl_;
  // A repeated Close ends here, since release leaves the writer closed.
  if (!m.writer.isOpened()) return TaskOutcome::Success();
  m.writer.release();
  std::error_code ec;
  // release reports no status, so the file's size stands in for one.
  auto size = std::filesystem::file_size(m.file, ec);
  if (ec || size == 0)
    return TaskOutcome::Failure("the video \"" + m.file + "\" was not written" + (ec ? ": " + ec.message() : ""));
  return TaskOutcome::Success();
}

}  // namespace bookar
