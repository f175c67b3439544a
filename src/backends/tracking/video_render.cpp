/*
 * Films the pages one after another into a single video file. The codec and the table backdrop are
 * settled once, then each frame starts as a copy of that table, gets the current page warped onto
 * it, is blurred and goes to the writer. Failure is reported only before the first frame, when
 * there are no pages or no writer opens.
 */
#include "backends/tracking/video_render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "backends/tracking/geometry.h"
#include "backends/tracking/synth.h"
#include "platform/format.h"

namespace bookar::tracking {

bool RenderBookVideo(const std::vector<cv::Mat>& pages, const cv::Mat& background, const VideoOptions& o,
                     std::string* error) {
  if (pages.empty()) {
    *error = "no pages to film";
    return false;
  }
  std::string ext = std::filesystem::path(o.output).extension().string();
  int fourcc = ext == ".mp4" ? cv::VideoWriter::fourcc('m', 'p', '4', 'v') : cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
  cv::VideoWriter writer;
  // Tries the FFmpeg backend first, then whichever backend OpenCV picks itself.
  if (!writer.open(o.output, cv::CAP_FFMPEG, fourcc, o.fps, o.size, true) &&
      !writer.open(o.output, fourcc, o.fps, o.size, true)) {
    *error = Cat(o.output, ": cannot write a video there");
    return false;
  }
  if (fourcc == cv::VideoWriter::fourcc('M', 'J', 'P', 'G')) writer.set(cv::VIDEOWRITER_PROP_QUALITY, o.quality);
  std::mt19937 rng(o.seed);
  cv::Mat table;
  if (background.empty()) {
    // A plain table top: a few soft blotches of one colour.
    cv::Mat small(6, 8, CV_8UC3);
    cv::randu(small, cv::Scalar(70, 90, 110), cv::Scalar(100, 120, 150));
    cv::resize(small, table, o.size, 0, 0, cv::INTER_CUBIC);
  } else {
    cv::resize(background, table, o.size, 0, 0, cv::INTER_AREA);
  }
  int perPage = std::max(2, static_cast<int>(std::lround(o.secondsPerPage * o.fps)));
  // At 3 s and 30 fps a page has 90 frames and slides for min(22, 15) = 15 at each end. With under
  // 4 frames slide is 0, so neither branch dividing by it runs.
  int slide = std::min(perPage / 4, static_cast<int>(std::lround(0.5 * o.fps)));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (int f = 0; f < perPage; ++f) {
      // Time runs on across pages instead of restarting at each.
      double t = (p * perPage + f) / o.fps;
      ViewParams v = HandHeldView(t, o.seed, 18, 0.5);
      // Slide in from the right at the start, out to the left at the end.
      double shift = 0;
      if (f < slide) shift = 1.0 - static_cast<double>(f) / slide;
      else if (f >= perPage - slide) shift = -static_cast<double>(f - (perPage - slide) + 1) / slide;
      v.centre.x += 1.1 * shift;
      // A deep copy, since drawing and blurring in place would otherwise spoil the table for later
      // frames.
      cv::Mat frame = table.clone();
      if (std::abs(shift) < 0.999) RenderPage(pages[p], ViewHomography(pages[p].size(), o.size, v), frame);
      // A camera's slight softness; no sensor noise, which would only
      // make the file large.
      cv::GaussianBlur(frame, frame, cv::Size(3, 3), 0.6);
      writer.write(frame);
    }
  }
  writer.release();
  return true;
}

}  // namespace bookar::tracking
