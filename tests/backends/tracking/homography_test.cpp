// The homography fit for matches ordered best first: it finds a few good
// matches ranked at the top among many wrong ones, which a RANSAC drawing
// from all of them would almost never sample.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "backends/tracking/geometry.h"

namespace bookar::tracking {
namespace {

const cv::Matx33d kTruth(0.8, 0.15, 40, -0.1, 0.9, 25, 0.0004, -0.0002, 1);

struct Matches {
  std::vector<cv::Point2f> src, dst;
  std::vector<bool> good;
};

// `good` correct matches (with a little noise) first, then `wrong` ones.
Matches Make(int good, int wrong, unsigned seed) {
  cv::RNG rng(seed);
  Matches m;
  for (int i = 0; i < good + wrong; ++i) {
    cv::Point2f p(rng.uniform(0.f, 640.f), rng.uniform(0.f, 640.f));
    cv::Point2f q = i < good ? Project(kTruth, p) + cv::Point2f(rng.gaussian(0.5), rng.gaussian(0.5))
                             : cv::Point2f(rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f));
    m.src.push_back(p);
    m.dst.push_back(q);
    m.good.push_back(i < good);
  }
  return m;
}

TEST(Homography, FindsTheGoodMatchesRankedFirst) {
  struct Case {
    int good, wrong;
  };
  // 8 good of 208: a sample of four from all of them is all good once in
  // about 450,000 draws.
  for (const Case& c : {Case{60, 40}, Case{20, 200}, Case{8, 200}, Case{12, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.good << " good, " << c.wrong << " wrong");
    const Matches m = Make(c.good, c.wrong, 7);
    cv::Matx33d h;
    std::vector<unsigned char> inliers;
    ASSERT_TRUE(FindHomographyOrdered(m.src, m.dst, 3.0, 1000, 0.999, &h, &inliers));
    ASSERT_EQ(inliers.size(), m.src.size());
    int right = 0, falseInliers = 0;
    for (std::size_t i = 0; i < inliers.size(); ++i) {
      right += inliers[i] && m.good[i];
      falseInliers += inliers[i] && !m.good[i];
    }
    EXPECT_GE(right, c.good - 1);
    EXPECT_LE(falseInliers, 1);  // a wrong match may fall within 3 px by chance
    // Where the good matches are, the fit is as close as their noise allows.
    double error = 0;
    for (int i = 0; i < c.good; ++i) error += cv::norm(Project(h, m.src[i]) - Project(kTruth, m.src[i]));
    EXPECT_LT(error / c.good, 0.8);
  }
}

// Matches of a frame without a page, where the refit of the best model cost
// less with only three inliers left: the next refit of three points threw
// out of the detection.
TEST(Homography, ARefitNeverLeavesFewerThanFourInliers) {
  const float m[][4] = {{186.174286f, 511.369629f, 343.328674f, 230.303406f},
                        {421.074036f, 99.4119568f, 277.410858f, 242.380112f},
                        {138.539642f, 525.938416f, 343.94397f, 233.028931f},
                        {186.884018f, 526.419495f, 346.326782f, 232.971939f},
                        {184.618271f, 545.769165f, 357.373108f, 228.822464f},
                        {422.85553f, 344.86734f, 398.668701f, 204.140305f},
                        {293.09845f, 261.10083f, 357.232788f, 228.525818f},
                        {155.761627f, 383.769257f, 334.593414f, 219.445633f},
                        {137.852997f, 196.026245f, 267.82489f, 243.27623f},
                        {370.738068f, 154.509186f, 319.176331f, 238.045959f},
                        {119.840378f, 497.753296f, 358.113098f, 221.390656f}};
  std::vector<cv::Point2f> src, dst;
  for (const auto& r : m) src.emplace_back(r[0], r[1]), dst.emplace_back(r[2], r[3]);
  cv::Matx33d h;
  std::vector<unsigned char> inliers;
  if (!FindHomographyOrdered(src, dst, 4.0, 1000, 0.999, &h, &inliers)) return;
  int count = 0;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (!inliers[i]) continue;
    ++count;
    EXPECT_LT(cv::norm(Project(h, src[i]) - dst[i]), 4.0) << i;
  }
  EXPECT_GE(count, 4);
}

TEST(Homography, NoFitFromTooFewOrCollinearMatches) {
  cv::Matx33d h;
  std::vector<unsigned char> inliers;
  const std::vector<cv::Point2f> three = {{0, 0}, {10, 0}, {0, 10}};
  EXPECT_FALSE(FindHomographyOrdered(three, three, 3.0, 100, 0.99, &h, &inliers));
  std::vector<cv::Point2f> line;
  for (int i = 0; i < 20; ++i) line.emplace_back(10.f * i, 5.f * i);
  EXPECT_FALSE(FindHomographyOrdered(line, line, 3.0, 100, 0.99, &h, &inliers));
  EXPECT_FALSE(FindHomographyOrdered({}, {}, 3.0, 100, 0.99, &h, &inliers));
}

}  // namespace
}  // namespace bookar::tracking
