#pragma once
// Renders a camera video over a book's pages along a hand-held path: each
// page in turn slides into view, wanders for a while and slides out.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bookar::tracking {

struct VideoOptions {
  std::string output;              // .avi (MJPG) or .mp4 (MPEG-4)
  double secondsPerPage = 3;
  double fps = 30;
  cv::Size size{640, 480};
  unsigned seed = 1;
  int quality = 80;                // MJPG quality
};

// pages: BGR page images in order; background: a table picture (may be empty).
bool RenderBookVideo(const std::vector<cv::Mat>& pages, const cv::Mat& background, const VideoOptions& o,
                     std::string* error);

}  // namespace bookar::tracking
