#include "backends/tracking/recognizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/geometry.h"

namespace bookar::tracking {

namespace {

// Longest side in frame pixels below which alignment is redone upsampled, and
// above which its first pass runs at half resolution.
constexpr double kSmallPage = 150, kLargePage = 320;

// Rotation between a query and its match, in bins; the correct matches of a
// view fall within a span of kSpanBins (a little over 60 degrees) even at
// steep tilts, where a tilt bends the keypoints' angles.
constexpr int kAngleBins = 36;
constexpr int kSpanBins = 7;

int AngleBin(float degrees) {
  int b = static_cast<int>(std::floor(degrees * (kAngleBins / 360.f)));
  return ((b % kAngleBins) + kAngleBins) % kAngleBins;
}

// The span with the most matches: its first bin and its count.
template <typename Count>
std::pair<int, int> BestSpan(const std::array<Count, kAngleBins>& hist) {
  int sum = 0;
  for (int b = 0; b < kSpanBins; ++b) sum += hist[b];
  int best = sum, first = 0;
  for (int b = 1; b < kAngleBins; ++b) {
    sum += hist[(b + kSpanBins - 1) % kAngleBins] - hist[b - 1];
    if (sum > best) best = sum, first = b;
  }
  return {first, best};
}

bool InSpan(int bin, int first) { return (bin - first + kAngleBins) % kAngleBins < kSpanBins; }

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
  // that page is clearly nearer than the next. A page's score is its most
  // votes within one span of rotation (query angle minus page keypoint
  // angle): the right page's votes agree on the rotation, chance votes don't.
  std::vector<int> slot(pages.size(), -1);
  std::vector<int> touched;
  std::vector<std::array<std::uint16_t, kAngleBins>> hist;
  for (int q = 0; q < n; ++q) {
    db_->Index().Search(features_.descriptors.ptr(q), settings_.checks, 3, &scratch_);
    if (scratch_.empty() || scratch_[0].distance > settings_.voteDistance ||
        (scratch_.size() > 1 && scratch_[0].distance > settings_.ratio * scratch_[1].distance))
      continue;
    int p = static_cast<int>(scratch_[0].page);
    if (slot[p] < 0) {
      slot[p] = static_cast<int>(touched.size());
      touched.push_back(p);
      hist.emplace_back();
      hist.back().fill(0);
    }
    ++hist[slot[p]][AngleBin(features_.keypoints[q].angle - pages[p].keypointAngles[scratch_[0].keypoint])];
  }
  std::vector<float> votes(pages.size(), 0.f);
  for (std::size_t i = 0; i < touched.size(); ++i)
    votes[touched[i]] = static_cast<float>(BestSpan(hist[i]).second);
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
    float quality = 0.95f;  // no rival: about as good as a clear winner
    for (std::size_t k = 1; k < scratch_.size(); ++k) {
      cv::Point2f d = page.keypoints[scratch_[k].keypoint] - at;
      if (d.dot(d) < 36) continue;
      ok = scratch_[0].distance < settings_.pageRatio * scratch_[k].distance;
      quality = scratch_[0].distance / std::max(1.f, static_cast<float>(scratch_[k].distance));
      break;
    }
    if (ok) matches_.push_back({q, scratch_[0].keypoint, 0, quality});
  }
  // Keep the matches that agree on the rotation.
  std::array<int, kAngleBins> hist{};
  for (auto& m : matches_) m.bin = AngleBin(features_.keypoints[m.query].angle - page.keypointAngles[m.keypoint]);
  for (auto& m : matches_) ++hist[m.bin];
  const int first = BestSpan(hist).first;
  std::erase_if(matches_, [&](const PageMatch& m) { return !InSpan(m.bin, first); });
  std::sort(matches_.begin(), matches_.end(), [](auto& a, auto& b) { return a.quality < b.quality; });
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
    // Two alignment passes: the first may start several pixels off, and a
    // large page is brought close at half resolution.
    AlignResult ar;
    bool large = LongestSide(page, h) > kLargePage;
    if (!(large ? AlignPageScaled(page, grey, 0.5, &h, &ar, false) : AlignPage(page, grey, &h, &ar, false)) ||
        !AlignPage(page, grey, &h, &ar, true)) {
      note(static_cast<int>(src.size()), inliers, 0, "alignment failed");
      return false;
    }
    // A small page has too few pixels for the flow to place it closely: align
    // it once more in its part of the frame, upsampled twice, and keep that
    // when it holds.
    if (LongestSide(page, h) < kSmallPage) {
      cv::Matx33d fine = h;
      AlignResult far;
      if (AlignPageScaled(page, grey, 2, &fine, &far, true)) h = fine, ar = far;
    }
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
