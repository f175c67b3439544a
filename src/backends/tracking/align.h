#pragma once
// Template alignment: the page's reference, warped by a predicted homography,
// is matched point by point (pyramidal optical flow) against the frame. It
// refines a fresh detection to sub-pixel accuracy and carries the page from
// frame to frame; since it always compares with the reference, it does not
// drift.
#include <array>

#include <opencv2/core.hpp>

#include "backends/tracking/page_database.h"

namespace bookar::tracking {

struct AlignResult {
  int tracked = 0;      // points followed by the flow
  int inliers = 0;      // points consistent with the new homography
  int candidates = 0;   // points that were inside the frame
  double ncc = 0;       // zero-mean correlation of the page and the frame (if asked)
};

// h: page reference pixels -> frame pixels; refined in place when true.
bool AlignPage(const PageModel& page, const cv::Mat& frameGrey, cv::Matx33d* h, AlignResult* result,
               bool measureNcc);

// The same in the page's part of the frame resampled by `scale`: 2 gives a
// small page the pixels the flow needs to place it closely, 0.5 aligns a
// large page at a quarter of the cost. h stays in frame pixels.
bool AlignPageScaled(const PageModel& page, const cv::Mat& frameGrey, double scale, cv::Matx33d* h,
                     AlignResult* result, bool measureNcc);

// AlignPage, at half resolution when the page's longest side in the frame is
// over `halfResolutionSide` pixels: nearly as closely, at a quarter of the cost.
constexpr double kHalfResolutionSide = 320;
bool AlignPageAtItsSize(const PageModel& page, const cv::Mat& frameGrey, cv::Matx33d* h, AlignResult* result,
                        bool measureNcc, double halfResolutionSide = kHalfResolutionSide);

// Longest side of the page's quad in the frame, in pixels.
double LongestSide(const PageModel& page, const cv::Matx33d& h);

// Zero-mean normalised correlation of the page warped by h with the frame,
// over the part of the page inside the frame.
double PageCorrelation(const PageModel& page, const cv::Mat& frameGrey, const cv::Matx33d& h);

// What the frame says of a page placed by h, cell by cell: a hand or an arm
// over part of the page spoils the correlation of the whole page, but leaves
// the cells it does not cover agreeing. Cells are squares of the frame about
// an eighth of the page's side; cells where the reference is flat say
// nothing either way.
inline constexpr int kEvidenceScale = 4;  // frame pixels per pixel of `confirmed`
struct PageEvidence {
  double ncc = 0;        // band-passed correlation over the whole visible page
  double robustNcc = 0;  // mean correlation of the best two-thirds of the textured cells
  int textured = 0;      // visible cells where the reference has detail
  int agreeing = 0;      // ... whose correlation reaches kCellAgreement
  cv::Mat confirmed;     // CV_8U, the frame at 1/kEvidenceScale: 255 where a cell agrees
  std::array<cv::Point2f, 4> quad{};  // the page's corners in the frame
  int Area() const { return confirmed.empty() ? 0 : cv::countNonZero(confirmed); }
  double Support() const { return textured ? static_cast<double>(agreeing) / textured : 0; }
};
inline constexpr double kCellAgreement = 0.5;
// frameBand, when given, is BandPassFrame(frameGrey): a recognizer that
// measures several candidates in one frame band-passes it once.
PageEvidence MeasureEvidence(const PageModel& page, const cv::Mat& frameGrey, const cv::Matx33d& h,
                             const cv::Mat* frameBand = nullptr);
// The band-pass the evidence compares in (difference of Gaussians, 1 and 4 px), CV_32F.
cv::Mat BandPassFrame(const cv::Mat& frameGrey);

// Plausibility of a page homography in a frame: convex, not mirrored, not
// degenerate, a sensible size.
bool PlausibleHomography(const cv::Matx33d& h, cv::Size refSize, cv::Size frame);

}  // namespace bookar::tracking
