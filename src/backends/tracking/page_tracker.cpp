/*
 * Follows one page by aligning it from its last homography in each new frame, then filters the x
 * and y of its four corners separately. Start must come first; Track then either updates both the
 * raw and the smoothed state or makes the tracker idle.
 */
#include "backends/tracking/page_tracker.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/geometry.h"

namespace bookar::tracking {

double OneEuroFilter::Alpha(double cutoff, double dt) {
  double tau = 1.0 / (2 * CV_PI * cutoff);
  // At a 1 Hz cutoff and 1/30 s, tau is 0.159 and the result about 0.17: a sixth of the step is
  // taken.
  return 1.0 / (1.0 + tau / dt);
}

double OneEuroFilter::Filter(double x, double dt) {
  // The first sample after a reset passes unfiltered, and a zero step does the same rather than
  // divide by zero.
  if (!initialised_ || dt <= 0) {
    initialised_ = true;
    x_ = x;
    dx_ = 0;
    return x;
  }
  double dx = (x - x_) / dt;
  dx_ += Alpha(dCutoff_, dt) * (dx - dx_);
  // Speed raises the cutoff: with beta 0.3, 100 pixels per second gives 1 + 30 = 31 Hz, so a fast
  // corner is hardly held back.
  double cutoff = minCutoff_ + beta_ * std::abs(dx_);
  x_ += Alpha(cutoff, dt) * (x - x_);
  return x_;
}

PageTracker::PageTracker(std::shared_ptr<const PageDatabase> db, TrackerSettings settings)
    : db_(std::move(db)),
      settings_(settings),
      filters_{OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0), OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0),
               OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0), OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0),
               OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0), OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0),
               OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0), OneEuroFilter(settings.minCutoffHz, settings.beta, 1.0)} {}

void PageTracker::Start(int page, const cv::Matx33d& h) {
  page_ = page;
  h_ = h;
  frames_ = 0;
  for (auto& f : filters_) f.Reset();
  Smooth(0);
}

bool PageTracker::Track(const cv::Mat& grey, double dt) {
  if (page_ < 0) return false;
  const PageModel& page = db_->Pages()[page_];
  // Alignment works on a copy, so a failed frame leaves h_ at the last good homography.
  cv::Matx33d h = h_;
  AlignResult r;
  ++frames_;
  bool check = settings_.nccEvery > 0 && frames_ % settings_.nccEvery == 0;
  // With 60 candidates and a ratio of 0.35, 20 inliers lose the page, as 21 are needed. The
  // correlation counts only on check frames.
  if (!AlignPageAtItsSize(page, grey, &h, &r, check, settings_.halfResolutionSide) ||
      r.inliers < settings_.minInliers ||
      r.inliers < settings_.minInlierRatio * r.candidates || (check && r.ncc < settings_.minNcc)) {
    page_ = -1;
    return false;
  }
  h_ = h;
  Smooth(dt);
  return true;
}

void PageTracker::Smooth(double dt) {
  auto c = ProjectCorners(h_, db_->Pages()[page_].reference.size());
  for (int i = 0; i < 4; ++i) {
    smoothed_[i].x = static_cast<float>(filters_[2 * i].Filter(c[i].x, dt));
    smoothed_[i].y = static_cast<float>(filters_[2 * i + 1].Filter(c[i].y, dt));
  }
}

cv::Matx33d PageTracker::SmoothedHomography() const {
  if (page_ < 0) return h_;
  auto src = PageCorners(db_->Pages()[page_].reference.size());
  cv::Mat m = cv::getPerspectiveTransform(src.data(), smoothed_.data());
  return cv::Matx33d(m.ptr<double>());
}

}  // namespace bookar::tracking
