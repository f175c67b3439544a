#pragma once
// Two small generated pages and their tracker data, built once per test run.
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bookar::tracking::testing {

struct TestBook {
  std::filesystem::path dir;
  std::string xml;                 // the data set's .xml
  std::vector<cv::Mat> pages;      // BGR page images
};

// Built on first use in a temporary folder.
const TestBook& Book();

// A frame of the given page seen through h (page pixels -> frame pixels) on a
// plain background, grey.
cv::Mat ViewOf(int page, const cv::Matx33d& h, cv::Size frame = {640, 480});

}  // namespace bookar::tracking::testing
