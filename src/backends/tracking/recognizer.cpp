#include "backends/tracking/recognizer.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/geometry.h"

namespace bookar::tracking {

namespace {

constexpr double kSmallPage = 150;  // longest side in frame pixels, below which alignment is redone upsampled

double LongestSide(const std::array<cv::Point2f, 4>& c) {
  double longest = 0;
  for (int i = 0; i < 4; ++i) longest = std::max(longest, static_cast<double>(cv::norm(c[i] - c[(i + 1) % 4])));
  return longest;
}

// Aligns the page in its region of the frame upsampled twice; keeps the result
// (and its correlation) when that alignment holds.
void RefineSmallPage(const PageModel& page, const cv::Mat& grey, cv::Matx33d* h, AlignResult* ar) {
  auto c = ProjectCorners(*h, page.reference.size());
  cv::Rect roi = cv::boundingRect(std::vector<cv::Point2f>(c.begin(), c.end()));
  constexpr int kMargin = 24;
  roi = cv::Rect(roi.x - kMargin, roi.y - kMargin, roi.width + 2 * kMargin, roi.height + 2 * kMargin) &
        cv::Rect(0, 0, grey.cols, grey.rows);
  if (roi.width < 16 || roi.height < 16) return;
  cv::Mat up;
  cv::resize(grey(roi), up, cv::Size(), 2, 2, cv::INTER_CUBIC);
  // Frame pixels -> upsampled region pixels (pixel centres: x' = 2x + 0.5).
  cv::Matx33d s(2, 0, -2.0 * roi.x + 0.5, 0, 2, -2.0 * roi.y + 0.5, 0, 0, 1);
  cv::Matx33d h2 = s * *h;
  AlignResult fine;
  if (!AlignPage(page, up, &h2, &fine, true)) return;
  *h = s.inv() * h2;
  *ar = fine;
}

}  // namespace

Recognizer::Recognizer(std::shared_ptr<const PageDatabase> db, DetectionSettings settings)
    : db_(std::move(db)), settings_(settings) {}

bool Recognizer::Detect(const cv::Mat& grey, Detection* out, DetectionTrace* trace) {
  *out = Detection{};
  const auto& pages = db_->Pages();
  if (pages.empty() || grey.empty()) return false;
  extractor_.Extract(grey, &features_);
  const int n = static_cast<int>(features_.keypoints.size());
  if (n < settings_.minInliers) return false;

  // Which pages: each query votes for the page of its nearest descriptor when
  // that page is clearly nearer than the next.
  std::vector<float> votes(pages.size(), 0.f);
  std::vector<int> touched;
  for (int q = 0; q < n; ++q) {
    db_->Index().Search(features_.descriptors.ptr(q), settings_.checks, 3, &scratch_);
    if (scratch_.empty() || scratch_[0].distance > settings_.voteDistance ||
        (scratch_.size() > 1 && scratch_[0].distance > settings_.ratio * scratch_[1].distance))
      continue;
    if (votes[scratch_[0].page] == 0) touched.push_back(static_cast<int>(scratch_[0].page));
    votes[scratch_[0].page] += 1;
  }
  std::vector<int> ranked;
  for (int p : touched)
    if (votes[p] >= settings_.minVotes) ranked.push_back(p);
  std::sort(ranked.begin(), ranked.end(), [&](int a, int b) { return votes[a] != votes[b] ? votes[a] > votes[b] : a < b; });
  if (trace) {
    trace->features = n;
    trace->candidates.clear();
    for (std::size_t i = 0; i < ranked.size() && i < 8; ++i) {
      CandidateTrace c;
      c.page = ranked[i];
      c.votes = votes[ranked[i]];
      c.outcome = "not tried";
      trace->candidates.push_back(c);
    }
  }
  if (static_cast<int>(ranked.size()) > settings_.maxCandidates) ranked.resize(settings_.maxCandidates);
  for (int p : ranked)
    if (TryPage(grey, p, out, trace)) return true;
  return false;
}

bool Recognizer::TryPage(const cv::Mat& grey, int p, Detection* out, DetectionTrace* trace) {
  const auto& pages = db_->Pages();
  const PageModel& page = pages[p];
  auto note = [&](int matches, int inliers, double ncc, const char* outcome) {
    if (!trace) return;
    for (auto& c : trace->candidates) {
      if (c.page == p) {
        c.matches = matches;
        c.inliers = inliers;
        c.ncc = ncc;
        c.outcome = outcome;
      }
    }
  };
  // Match every query against this page alone. The ratio test compares with
  // the nearest descriptor elsewhere on the page: the same point learnt from
  // another view is no rival.
  matches_.clear();
  const DescriptorIndex& index = db_->PageIndex(p);
  const int n = static_cast<int>(features_.keypoints.size());
  for (int q = 0; q < n; ++q) {
    index.SearchNearest(features_.descriptors.ptr(q), settings_.pageChecks, 4, &scratch_);
    if (scratch_.empty() || scratch_[0].distance > settings_.maxDistance) continue;
    cv::Point2f at = page.keypoints[scratch_[0].keypoint];
    bool ok = true;
    for (std::size_t k = 1; k < scratch_.size(); ++k) {
      cv::Point2f d = page.keypoints[scratch_[k].keypoint] - at;
      if (d.dot(d) < 36) continue;
      ok = scratch_[0].distance < settings_.pageRatio * scratch_[k].distance;
      break;
    }
    if (ok) matches_.push_back({q, scratch_[0].keypoint, scratch_[0].distance});
  }
  std::sort(matches_.begin(), matches_.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
  std::vector<cv::Point2f> src, dst;
  for (auto& m : matches_) {
    src.push_back(page.keypoints[m.keypoint]);
    dst.push_back(features_.keypoints[m.query].pt);
  }
    if (static_cast<int>(src.size()) < settings_.minInliers) {
      note(static_cast<int>(src.size()), 0, 0, "too few matches");
      return false;
    }
    std::vector<unsigned char> inl;
    cv::Mat hm = cv::findHomography(src, dst, cv::USAC_PROSAC, 4.0, inl, 1000, 0.999);
    if (hm.empty()) hm = cv::findHomography(src, dst, cv::RANSAC, 4.0, inl, 500, 0.995);
    if (hm.empty()) {
      note(static_cast<int>(src.size()), 0, 0, "no homography");
      return false;
    }
    int inliers = cv::countNonZero(inl);
    if (inliers < settings_.minInliers ||
        inliers < settings_.minInlierRatio * static_cast<double>(src.size())) {
      note(static_cast<int>(src.size()), inliers, 0, "too few inliers");
      return false;
    }
    cv::Matx33d h(hm.ptr<double>());
    if (!PlausibleHomography(h, pages[p].reference.size(), grey.size())) {
      note(static_cast<int>(src.size()), inliers, 0, "implausible geometry");
      return false;
    }
    // Two alignment passes: the first may start several pixels off.
    AlignResult ar;
    if (!AlignPage(pages[p], grey, &h, &ar, false) || !AlignPage(pages[p], grey, &h, &ar, true)) {
      note(static_cast<int>(src.size()), inliers, 0, "alignment failed");
      return false;
    }
    // A small page has too few pixels for the flow to place it closely: align
    // it once more in its part of the frame, upsampled twice.
    if (LongestSide(ProjectCorners(h, pages[p].reference.size())) < kSmallPage)
      RefineSmallPage(pages[p], grey, &h, &ar);
    if (ar.ncc < settings_.minNcc) {
      note(static_cast<int>(src.size()), inliers, ar.ncc, "low correlation");
      return false;
    }
    note(static_cast<int>(src.size()), inliers, ar.ncc, "accepted");
    out->page = p;
    out->h = h;
    out->inliers = inliers;
    out->ncc = ar.ncc;
    return true;
}

}  // namespace bookar::tracking
