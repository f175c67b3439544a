#pragma once
// Camera geometry shared by the builder (pre-warped views), the evaluation
// (views with known homographies) and the pose: a pinhole camera looking at
// a flat page.
#include <array>
#include <vector>

#include <opencv2/core.hpp>

namespace bookar::tracking {

// Intrinsics of a pinhole camera with the given horizontal field of view,
// principal point at the image centre.
cv::Matx33d IntrinsicsFromFov(cv::Size frame, double horizontalFovDeg);

// Where the camera looks at the page from. Tilt is the angle between the
// viewing axis and the page normal; its direction is the azimuth, in the page
// plane, of the axis the page turns about; roll turns the page in the image.
struct ViewParams {
  double tiltDeg = 0;
  double tiltDirectionDeg = 0;
  double rollDeg = 0;
  double widthFraction = 0.5;           // width of the page's image bounding box / frame width
  cv::Point2d centre{0.5, 0.5};         // where the page centre lands, in frame fractions
  double horizontalFovDeg = 60;
};

// Homography from page pixels (of a page image of pageSize) to frame pixels.
cv::Matx33d ViewHomography(cv::Size pageSize, cv::Size frameSize, const ViewParams& view);

std::array<cv::Point2f, 4> PageCorners(cv::Size pageSize);  // tl, tr, br, bl
std::array<cv::Point2f, 4> ProjectCorners(const cv::Matx33d& h, cv::Size pageSize);
cv::Point2f Project(const cv::Matx33d& h, cv::Point2f p);

// Mean distance between corresponding corners, in pixels.
double CornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b);

// Scales a homography that maps page pixels of one page size to another.
cv::Matx33d RescalePage(const cv::Matx33d& h, double pageScale);

// Resamples the roi of frame by scale into out (pyrDown for 0.5, else resize,
// with enlargeInterpolation when scale > 1) and returns the map from frame
// pixels to out's pixels, pixel centres exact.
cv::Matx33d ResampleRegion(const cv::Mat& frame, cv::Rect roi, double scale, cv::Mat* out,
                           int enlargeInterpolation);

// RANSAC homography for matches ordered best first (PROSAC): samples come
// from a pool of the best matches that grows towards all of them, so a few
// good matches among many poor ones are found early; models are scored by
// truncated squared error (MSAC) and refitted to their inliers. False when
// no sample gives four inliers. Deterministic. (The library's PROSAC reads
// past its buffers on sets of fewer than about a hundred matches.)
bool FindHomographyOrdered(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                           double threshold, int maxIterations, double confidence, cv::Matx33d* h,
                           std::vector<unsigned char>* inliers);

// Draws the page (colour or grey) into frame through h, over what is there.
// A pyramid level of the page close to the target scale is warped, so small
// views are not aliased.
void RenderPage(const cv::Mat& page, const cv::Matx33d& h, cv::Mat& frame);

}  // namespace bookar::tracking
