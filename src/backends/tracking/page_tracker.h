#pragma once
// Follows one page from frame to frame by template alignment, and smooths its
// corners with a One-Euro filter so that a still page stands still while a
// moving one is followed without lag.
#include <array>
#include <memory>

#include <opencv2/core.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/page_database.h"

namespace bookar::tracking {

class OneEuroFilter {
 public:
  OneEuroFilter(double minCutoff, double beta, double derivativeCutoff)
      : minCutoff_(minCutoff), beta_(beta), dCutoff_(derivativeCutoff) {}
  double Filter(double x, double dt);
  void Reset() { initialised_ = false; }

 private:
  static double Alpha(double cutoff, double dt);
  double minCutoff_, beta_, dCutoff_;
  bool initialised_ = false;
  double x_ = 0, dx_ = 0;
};

struct TrackerSettings {
  int minInliers = 12;
  double minInlierRatio = 0.35;  // of the points that were inside the frame
  double minNcc = 0.3;           // below: the page drifted or is covered; re-detect
  int nccEvery = 5;              // frames between correlation checks
  double halfResolutionSide = kHalfResolutionSide;  // longest side in pixels above which a page is followed at half resolution
  double minCutoffHz = 1.0;
  double beta = 0.3;             // per pixel per second
};

class PageTracker {
 public:
  explicit PageTracker(std::shared_ptr<const PageDatabase> db, TrackerSettings settings = {});

  // Starts following a page at a homography of the current frame.
  void Start(int page, const cv::Matx33d& h);
  // Follows the page into a new frame; dt is the frame step in seconds.
  // False when the page is lost (the tracker is then idle).
  bool Track(const cv::Mat& grey, double dt);
  void Stop() { page_ = -1; }

  bool Active() const { return page_ >= 0; }
  int Page() const { return page_; }
  const cv::Matx33d& Homography() const { return h_; }           // unfiltered
  cv::Matx33d SmoothedHomography() const;
  std::array<cv::Point2f, 4> SmoothedCorners() const { return smoothed_; }

 private:
  void Smooth(double dt);

  std::shared_ptr<const PageDatabase> db_;
  TrackerSettings settings_;
  int page_ = -1;
  int frames_ = 0;
  cv::Matx33d h_ = cv::Matx33d::eye();
  std::array<OneEuroFilter, 8> filters_;
  std::array<cv::Point2f, 4> smoothed_{};
};

}  // namespace bookar::tracking
