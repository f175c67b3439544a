#pragma once
// Compares a rendered picture (BGR) with one kept under
// tests/backends/render/reference/. BOOKAR_UPDATE_REFERENCES=1 writes the
// picture there first (and to `copy`, when given), to make the reference once.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include "support/source_dir.h"

namespace bookar::render {

inline void ExpectMatchesReference(const cv::Mat& got, const std::string& name,
                                   const std::filesystem::path& copy = {}) {
  namespace fs = std::filesystem;
  fs::path reference = ::bookar::testing::SourceDir() / "tests" / "backends" / "render" / "reference" / name;
  if (const char* update = std::getenv("BOOKAR_UPDATE_REFERENCES"); update && std::string(update) == "1") {
    fs::create_directories(reference.parent_path());
    ASSERT_TRUE(cv::imwrite(reference.string(), got));
    if (!copy.empty()) {
      ASSERT_TRUE(cv::imwrite(copy.string(), got));
    }
  }
  cv::Mat want = cv::imread(reference.string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(want.empty()) << "no reference picture " << reference;
  ASSERT_EQ(want.size(), got.size());
  cv::Mat diff;
  cv::absdiff(want, got, diff);
  double maxDiff = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
  cv::Scalar mean = cv::mean(diff);
  // Rasterisers may differ at edges by a pixel and in rounding by a step.
  EXPECT_LT((mean[0] + mean[1] + mean[2]) / 3, 1.5) << "mean difference per channel";
  int far = 0;
  for (int y = 0; y < diff.rows; ++y)
    for (int x = 0; x < diff.cols; ++x) {
      cv::Vec3b d = diff.at<cv::Vec3b>(y, x);
      far += std::max({d[0], d[1], d[2]}) > 48;
    }
  EXPECT_LT(far, diff.rows * diff.cols / 50) << "pixels far from the reference (largest difference " << maxDiff << ")";
}

}  // namespace bookar::render
