#include "backends/tracking/recognizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <time.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/geometry.h"
#include "platform/format.h"

namespace bookar::tracking {

namespace {

// Longest side in frame pixels below which alignment is redone upsampled.
constexpr double kSmallPage = 150;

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
std::pair<int, int> BestSpan(const std::array<int, kAngleBins>& hist) {
  int sum = 0;
  for (int b = 0; b < kSpanBins; ++b) sum += hist[b];
  int best = sum, first = 0;
  for (int b = 1; b < kAngleBins; ++b) {
    sum += hist[(b + kSpanBins - 1) % kAngleBins] - hist[b - 1];
    if (sum > best) best = sum, first = b;
  }
  return {first, best};
}

constexpr float kVoteFade = 80;  // descriptor distance at which a vote weighs nothing

bool InSpan(int bin, int first) { return (bin - first + kAngleBins) % kAngleBins < kSpanBins; }

// Frame pixels per page pixel along the page's least squeezed axis, at its centre.
double LargestScale(const cv::Matx33d& h, cv::Size page) {
  const cv::Point2f c(page.width / 2.f, page.height / 2.f), o = Project(h, c);
  const cv::Point2f dx = Project(h, c + cv::Point2f(1, 0)) - o, dy = Project(h, c + cv::Point2f(0, 1)) - o;
  cv::Matx22d j(dx.x, dy.x, dx.y, dy.y);
  cv::Vec2d w;
  cv::SVD::compute(j, w, cv::SVD::NO_UV);
  return w[0];
}

// Share of the page inside the hull of the points.
double Spread(const std::vector<cv::Point2f>& points, cv::Size page) {
  if (points.size() < 3) return 0;
  std::vector<cv::Point2f> hull;
  cv::convexHull(points, hull);
  return cv::contourArea(hull) / std::max(1.0, static_cast<double>(page.area()));
}

// Share of the page's quad under the hull of the cells that agree with it.
// The inliers of a page whose features crowd into one picture can cover
// little of it while its cells agree all over what a hand leaves free.
double ConfirmedSpread(const PageEvidence& ev) {
  std::vector<cv::Point> at, hull;
  if (ev.confirmed.empty()) return 0;
  cv::findNonZero(ev.confirmed, at);
  if (at.size() < 3) return 0;
  cv::convexHull(at, hull);
  const double quad = std::abs(cv::contourArea(std::vector<cv::Point2f>(ev.quad.begin(), ev.quad.end())));
  return quad > 0 ? cv::contourArea(hull) * kEvidenceScale * kEvidenceScale / quad : 0;
}

// Share of the smaller of two quads that lies in the other.
double OverlapShare(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
  std::vector<cv::Point2f> pa(a.begin(), a.end()), pb(b.begin(), b.end()), common;
  const double aa = std::abs(cv::contourArea(pa)), ab = std::abs(cv::contourArea(pb));
  if (aa <= 0 || ab <= 0) return 0;
  return cv::intersectConvexConvex(pa, pb, common) / std::min(aa, ab);
}
// Whether two quads lie over the same part of the frame: a quarter of the
// smaller one in common. Pages side by side are no rivals.
bool Overlapping(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
  return OverlapShare(a, b) >= 0.25;
}
// A runner-up whose features place it with less than this share over the
// page found is no rival: alignment moves a quad by a few pixels, not from
// beside the page onto it.
constexpr double kBesideShare = 0.1;

// The thread's processor time in milliseconds since it was made or last
// read, for the trace's times: on a shared machine the wall clock also counts
// what other programs ran.
class Lap {
 public:
  double Read() {
    const double now = Now(), ms = now - last_;
    last_ = now;
    return ms;
  }

 private:
  static double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  double last_ = Now();
};

}  // namespace

Recognizer::Recognizer(std::shared_ptr<const PageDatabase> db, DetectionSettings settings,
                       std::shared_ptr<const Lookalikes> lookalikes)
    : db_(std::move(db)), settings_(settings), lookalikes_(std::move(lookalikes)) {}

Recognizer::Vote Recognizer::CastVote(int q, const PageModel& page, std::uint32_t k, float weight) const {
  const cv::KeyPoint& kp = features_.keypoints[q];
  float rotation = kp.angle - page.keypointAngles[k];
  rotation -= 360.f * std::floor(rotation / 360.f);
  const float scale = kp.size / page.keypointSizes[k];
  const float r = rotation * static_cast<float>(CV_PI / 180), c = std::cos(r), s = std::sin(r);
  const cv::Point2f d = page.centreOffsets[k];
  return {kp.pt + scale * cv::Point2f(c * d.x - s * d.y, s * d.x + c * d.y), rotation, std::log(scale), weight,
          scale * page.viewRadii[page.keypointViews[k]], q, k};
}

cv::Matx33d Recognizer::VoteHomography(const PageModel& page, const Vote& v) const {
  const cv::Matx33d& view = page.viewHomographies[page.keypointViews[v.keypoint]];
  const cv::Point2f from = Project(view, page.keypoints[v.keypoint]);
  const cv::Point2f to = features_.keypoints[v.query].pt;
  const double s = std::exp(v.logScale), r = v.rotation * CV_PI / 180, c = s * std::cos(r), sn = s * std::sin(r);
  const cv::Matx33d similarity(c, -sn, to.x - (c * from.x - sn * from.y), sn, c, to.y - (sn * from.x + c * from.y),
                               0, 0, 1);
  return similarity * view;
}

// Tolerances loose enough for the error of a similarity at steep tilts; the
// centre's grows with the page's size in the frame.
float Recognizer::CentreTolerance(const Vote& a) const {
  return std::max(settings_.voteCentreMin, settings_.voteCentre * std::exp(a.logScale));
}

bool Recognizer::Agree(const Vote& a, const Vote& b) const {
  float dr = std::fabs(a.rotation - b.rotation);
  if (std::min(dr, 360 - dr) > settings_.voteRotation || std::fabs(a.logScale - b.logScale) > settings_.voteLogScale)
    return false;
  const float tol = CentreTolerance(a);
  const cv::Point2f d = a.centre - b.centre;
  return d.dot(d) <= tol * tol;
}

bool Recognizer::Detect(const cv::Mat& grey, Detection* out, DetectionTrace* trace) {
  *out = Detection{};
  tried_.clear();
  bandReady_ = false;
  if (trace) *trace = DetectionTrace{};
  const auto& pages = db_->Pages();
  if (pages.empty() || grey.empty()) return false;
  placements_.clear();
  placements_.reserve(pages.size());
  placementOf_.assign(pages.size(), -1);
  Lap lap;
  extractor_.Extract(grey, &features_);
  if (trace) trace->ms.features = lap.Read();
  const int n = static_cast<int>(features_.keypoints.size());
  if (n < settings_.minInliers) return false;

  // Which pages: each query votes for the pages of its nearest descriptors
  // (the nearest on each of a few pages, no ratio test: at steep tilts the
  // right page is often only second), and each vote says, through the
  // similarity of the two keypoints (rotation, size), where the page's centre
  // is in the frame. A page's score is its most votes that agree with one
  // another on centre, rotation and scale: the right page's votes gather even
  // when few, chance votes scatter.
  std::vector<int> slot(pages.size(), -1);
  std::vector<int> touched;
  std::vector<std::vector<Vote>> cast;
  // Among more descriptors the nearest is harder to find: a large index is
  // searched more widely.
  const int checks = static_cast<int>(std::clamp<std::size_t>(
      db_->Index().Size() / settings_.descriptorsPerCheck, settings_.checks, settings_.maxChecks));
  // Among many pages, more of them are voted for and tried.
  const int widening = std::min(4, static_cast<int>(pages.size()) / std::max(1, settings_.pagesPerWidening));
  const int votesPerQuery = settings_.votesPerQuery + widening / 2;
  const int maxCandidates = settings_.maxCandidates + widening;
  for (int q = 0; q < n; ++q) {
    db_->Index().Search(features_.descriptors.ptr(q), checks, votesPerQuery, &scratch_);
    for (const IndexMatch& m : scratch_) {
      if (m.distance > settings_.voteDistance) break;
      const int p = static_cast<int>(m.page);
      if (slot[p] < 0) {
        slot[p] = static_cast<int>(touched.size());
        touched.push_back(p);
        cast.emplace_back();
      }
      cast[slot[p]].push_back(CastVote(q, pages[p], m.keypoint, 1.f - m.distance / kVoteFade));
    }
  }
  std::vector<float> votes(pages.size(), 0.f);
  std::vector<Vote> peak(pages.size());
  std::vector<Vote> byX;
  for (std::size_t i = 0; i < touched.size(); ++i) {
    // The vote that most others agree with. Votes that agree have centres
    // within the tolerance, so each is compared only with those in its
    // column of the frame: a page of a small book gathers thousands of
    // votes, and comparing all pairs would cost milliseconds.
    byX = cast[i];
    std::sort(byX.begin(), byX.end(), [](const Vote& a, const Vote& b) { return a.centre.x < b.centre.x; });
    for (const Vote& a : cast[i]) {
      const float tol = CentreTolerance(a);
      auto b = std::lower_bound(byX.begin(), byX.end(), a.centre.x - tol,
                                [](const Vote& v, float x) { return v.centre.x < x; });
      float sum = 0;
      for (; b != byX.end() && b->centre.x <= a.centre.x + tol; ++b)
        if (Agree(a, *b)) sum += b->weight;
      if (sum > votes[touched[i]]) votes[touched[i]] = sum, peak[touched[i]] = a;
    }
  }
  std::vector<int> ranked;
  for (int p : touched)
    if (votes[p] >= settings_.minVotes) ranked.push_back(p);
  std::sort(ranked.begin(), ranked.end(), [&](int a, int b) { return votes[a] != votes[b] ? votes[a] > votes[b] : a < b; });
  if (trace) {
    trace->features = n;
    trace->votes = votes;
    trace->candidates.clear();
    // Every candidate that may be tried, and at least eight.
    const auto listed = static_cast<std::size_t>(std::max(8, maxCandidates + settings_.moreCandidates));
    for (std::size_t i = 0; i < ranked.size() && i < listed; ++i) {
      CandidateTrace c;
      c.page = ranked[i];
      c.votes = votes[ranked[i]];
      c.centre = peak[ranked[i]].centre;
      c.outcome = "not tried";
      trace->candidates.push_back(c);
    }
  }
  // Tried only when none of the first candidates passes.
  const std::vector<int> deeper(
      ranked.begin() + std::min<int>(static_cast<int>(ranked.size()), maxCandidates),
      ranked.begin() + std::min<int>(static_cast<int>(ranked.size()), maxCandidates + settings_.moreCandidates));
  if (static_cast<int>(ranked.size()) > maxCandidates) ranked.resize(maxCandidates);
  if (trace) trace->ms.votes = lap.Read();
  // The rivals of a page that passed: the best-voted few, not every page
  // worth a try when none had passed (each rival is aligned and measured).
  const std::vector<int> rivals(ranked.begin(),
                                ranked.begin() + std::min<int>(static_cast<int>(ranked.size()), settings_.rivalCandidates + widening));
  std::vector<int> order = AlignmentOrder(grey, ranked, votes, peak);
  order.insert(order.end(), deeper.begin(), deeper.end());
  for (int p : order) {
    if (VerifyPage(grey, PlacementOf(grey, p, peak[p]), out, trace)) {
      if (trace) trace->ms.tries = lap.Read();
      return Conclude(grey, p, rivals, votes, peak, out, trace);
    }
  }
  if (trace) trace->ms.tries = lap.Read();
  // A small page gets few of the frame's keypoints, the more so on a busy
  // background: look again at where the best-voted page should be, enlarged.
  for (int i = 0; i < settings_.focusTries && i < static_cast<int>(ranked.size()); ++i) {
    const int p = ranked[i];
    const Vote& v = peak[p];
    const float r = settings_.focusReach * v.radius + 16;
    const cv::Rect region = cv::Rect(cv::Point(cvFloor(v.centre.x - r), cvFloor(v.centre.y - r)),
                                     cv::Point(cvCeil(v.centre.x + r), cvCeil(v.centre.y + r))) &
                            cv::Rect(0, 0, grey.cols, grey.rows);
    if (std::min(region.width, region.height) < 48 || std::max(region.width, region.height) > settings_.focusLargest)
      continue;
    const double zoom = std::min(settings_.focusMaxZoom, settings_.focusSide / std::max(region.width, region.height));
    extractor_.ExtractRegion(grey, region, zoom, &focus_);
    if (TryPageWithFocus(grey, p, v, out, trace)) {
      if (trace) trace->ms.looks = lap.Read();
      return Conclude(grey, p, rivals, votes, peak, out, trace);
    }
  }
  // A steep view's descriptors look little like any training view's: look
  // at the page through the training view its best vote came from, warped
  // back to the page's plane, where it meets the frontal page.
  for (int i = 0; i < settings_.rectifyTries && i < static_cast<int>(ranked.size()); ++i) {
    const int p = ranked[i];
    const PageModel& page = pages[p];
    const Vote& v = peak[p];
    const int view = page.keypointViews[v.keypoint] - FrontalViewCount();
    if (view < 0 || TrainingViews()[view].tiltDeg < settings_.rectifyMinTilt || votes[p] < settings_.rectifyMinVotes)
      continue;
    const cv::Matx33d h = VoteHomography(page, v);
    // Keep the resolution of the page's least squeezed axis, with a margin
    // for the error of the view.
    const double z = std::clamp(LargestScale(h, page.reference.size()), 0.25, 1.0);
    constexpr int pad = 24;
    const cv::Matx33d toPlane = cv::Matx33d(z, 0, pad, 0, z, pad, 0, 0, 1) * h.inv();
    const cv::Size size(cvRound(page.reference.cols * z) + 2 * pad, cvRound(page.reference.rows * z) + 2 * pad);
    extractor_.ExtractWarped(grey, toPlane, size, &focus_);
    Vote upright = v;
    upright.rotation = 0;  // the warped page stands as the reference does
    if (TryPageWithFocus(grey, p, upright, out, trace)) {
      if (trace) trace->ms.looks = lap.Read();
      return Conclude(grey, p, rivals, votes, peak, out, trace);
    }
  }
  if (trace) trace->ms.looks = lap.Read();
  return false;
}

bool Recognizer::Conclude(const cv::Mat& grey, int passed, const std::vector<int>& ranked,
                          const std::vector<float>& votes, const std::vector<Vote>& peak, Detection* out,
                          DetectionTrace* trace) {
  Lap lap;
  auto tried = [&](int p) {
    return std::any_of(tried_.begin(), tried_.end(), [p](const Tried& t) { return t.page == p; });
  };
  Detection ignored;
  auto isLookalike = [&](int p) {
    if (!lookalikes_) return false;
    const auto& partners = lookalikes_->Partners(passed);
    return std::find(partners.begin(), partners.end(), p) != partners.end();
  };
  // The candidates after it with a fair share of its votes, the first that
  // passes not always being the right one; only those whose votes put them
  // over the page found: elsewhere in the frame they are no rivals.
  const float bar = settings_.runnerUpVotes * votes[passed];
  RivalOf runnerUp;  // tried_ grows below
  runnerUp.quad = tried_.back().evidence.quad;
  // A page that passed on its cells alone (under a hand) is weaker evidence:
  // every runner-up is measured against it, whatever its inliers.
  runnerUp.minInliers = tried_.back().covered
                            ? 0
                            : static_cast<int>(std::ceil(settings_.runnerUpInliers * tried_.back().detection.inliers));
  RivalOf lookalike = runnerUp;
  lookalike.minInliers = 0;  // the pairs the build found are always measured
  const auto& quad = runnerUp.quad;
  const cv::Point2f centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
  float reach = 0;
  for (auto& c : quad) reach = std::max(reach, static_cast<float>(cv::norm(c - centre)));
  // Candidates are aligned in the order of their inliers, not of their
  // votes: any other candidate may be a runner-up. One already aligned
  // failed, and would again.
  auto aligned = [&](int p) { return placementOf_[p] >= 0 && placements_[placementOf_[p]].aligned; };
  for (int p : ranked) {
    const cv::Point2f d = peak[p].centre - centre;
    const float near = reach + peak[p].radius;
    if (p != passed && votes[p] >= bar && d.dot(d) <= near * near && !tried(p) && !aligned(p) && !isLookalike(p))
      VerifyPage(grey, PlacementOf(grey, p, peak[p]), &ignored, trace, &runnerUp);
  }
  // Its known look-alikes, even with few votes: a crop of a photo can hold
  // the votes of the page it was cropped from.
  if (lookalikes_) {
    for (int p : lookalikes_->Partners(passed)) {
      if (p < 0 || p >= static_cast<int>(votes.size()) || tried(p) || aligned(p)) continue;
      if (trace && std::none_of(trace->candidates.begin(), trace->candidates.end(),
                                [p](const CandidateTrace& c) { return c.page == p; })) {
        CandidateTrace c;
        c.page = p;
        c.votes = votes[p];
        c.outcome = "not tried";
        trace->candidates.push_back(c);
      }
      VerifyPage(grey, PlacementOf(grey, p, votes[p] > 0 ? peak[p] : peak[passed]), &ignored, trace, &lookalike);
    }
    // A look-alike that out-voted the page found but could not be placed
    // (a steep view of it) leaves the frame undecided: the page found may
    // have passed on what the two share.
    for (int p : lookalikes_->Partners(passed)) {
      if (p < 0 || p >= static_cast<int>(votes.size()) || votes[p] <= votes[passed] || tried(p)) continue;
      if (trace)
        trace->verdict = Cat("undecided: its look-alike ", db_->Pages()[p].name, " had more votes and could not be measured");
      *out = Detection{};
      if (trace) trace->ms.rivals = lap.Read();
      return false;
    }
  }
  const bool decided = Decide(out, trace);
  if (trace) trace->ms.rivals = lap.Read();
  return decided;
}

bool Recognizer::Decide(Detection* out, DetectionTrace* trace) const {
  const auto& pages = db_->Pages();
  // A page wins over a rival where both lie: there the frame must confirm
  // it alone `margin` times more than the rival alone. What both confirm (a
  // shared photo, the layout's text lines) decides nothing, and what the
  // rival confirms beyond the page (its own picture on the table) is no
  // claim on this part of the frame.
  auto beats = [&](const Tried& a, const Tried& b, int* mine, int* theirs) {
    std::vector<cv::Point2f> pa, pb, common;
    for (auto& c : a.evidence.quad) pa.push_back(c * (1.f / kEvidenceScale));
    for (auto& c : b.evidence.quad) pb.push_back(c * (1.f / kEvidenceScale));
    cv::Mat where = cv::Mat::zeros(a.evidence.confirmed.size(), CV_8UC1);
    if (cv::intersectConvexConvex(pa, pb, common) > 0) {
      std::vector<cv::Point> poly;
      for (auto& c : common) poly.push_back(cv::Point(cvRound(c.x), cvRound(c.y)));
      cv::fillConvexPoly(where, poly, cv::Scalar(255));
    }
    const cv::Mat own = a.evidence.confirmed & where;
    *mine = cv::countNonZero(own - b.evidence.confirmed);
    *theirs = cv::countNonZero((b.evidence.confirmed & where) - a.evidence.confirmed);
    return *mine >= settings_.margin * *theirs && *mine >= settings_.minExclusive * cv::countNonZero(own);
  };
  const Tried* best = nullptr;
  std::string verdict;
  for (const Tried& a : tried_) {
    if (!a.passed) continue;
    bool wins = true;
    for (const Tried& b : tried_) {
      int mine = 0, theirs = 0;
      if (b.page == a.page || !Overlapping(a.evidence.quad, b.evidence.quad) || beats(a, b, &mine, &theirs)) continue;
      wins = false;
      if (verdict.empty())
        verdict = Cat("no clear margin: ", pages[a.page].name, " confirmed alone over ", mine, ", ", pages[b.page].name,
                      " over ", theirs);
      break;
    }
    // Pages side by side both win; the larger is reported.
    if (wins && (!best || a.evidence.Area() > best->evidence.Area())) best = &a;
  }
  if (trace) {
    for (auto& c : trace->candidates)
      for (const Tried& t : tried_)
        if (best && t.page == c.page && t.page != best->page)
          c.shared = cv::countNonZero(t.evidence.confirmed & best->evidence.confirmed);
    if (!best) trace->verdict = verdict;
  }
  *out = best ? best->detection : Detection{};
  return best != nullptr;
}

bool Recognizer::TryPageWithFocus(const cv::Mat& grey, int p, const Vote& peak, Detection* out,
                                  DetectionTrace* trace) {
  if (static_cast<int>(focus_.keypoints.size()) < settings_.minInliers) return false;
  std::swap(features_, focus_);  // TryPage and GuidedRefine read features_
  const bool ok = TryPage(grey, p, peak, out, trace);
  std::swap(features_, focus_);
  return ok;
}

const cv::Mat* Recognizer::FrameBand(const cv::Mat& grey) {
  if (!bandReady_) frameBand_ = BandPassFrame(grey), bandReady_ = true;
  return &frameBand_;
}

bool Recognizer::TryPage(const cv::Mat& grey, int p, const Vote& peak, Detection* out, DetectionTrace* trace,
                         const RivalOf* rivalOf) {
  Placement placement;
  PlacePage(grey, p, peak, &placement);
  return VerifyPage(grey, &placement, out, trace, rivalOf);
}

Recognizer::Placement* Recognizer::PlacementOf(const cv::Mat& grey, int p, const Vote& peak) {
  if (placementOf_[p] < 0) {
    placementOf_[p] = static_cast<int>(placements_.size());
    placements_.emplace_back();  // capacity for every page was reserved: no pointer moves
    PlacePage(grey, p, peak, &placements_.back());
  }
  return &placements_[placementOf_[p]];
}

std::vector<int> Recognizer::AlignmentOrder(const cv::Mat& grey, const std::vector<int>& ranked,
                                            const std::vector<float>& votes, const std::vector<Vote>& peak) {
  // Pages that share a photo with the page in view often come before it by
  // votes and fail only after a whole alignment; the page in view mostly has
  // the most inliers. Only the candidates with a runner-up's share of the
  // best votes are placed ahead (most of them are placed anyway, as its
  // rivals, when the best-voted page passes); the others follow by votes.
  std::vector<int> order = ranked;
  if (ranked.empty()) return order;
  const float bar = settings_.runnerUpVotes * votes[ranked[0]];
  std::size_t ahead = 0;
  while (ahead < ranked.size() && votes[ranked[ahead]] >= bar) ++ahead;
  for (std::size_t i = 0; i < ahead; ++i) PlacementOf(grey, ranked[i], peak[ranked[i]]);
  std::stable_sort(order.begin(), order.begin() + ahead, [&](int a, int b) {
    const Placement &pa = placements_[placementOf_[a]], &pb = placements_[placementOf_[b]];
    if (pa.placed != pb.placed) return pa.placed;
    return pa.placed && pa.inliers > pb.inliers;
  });
  return order;
}

void Recognizer::PlacePage(const cv::Mat& grey, int p, const Vote& peak, Placement* out) {
  Lap lap;
  const PageModel& page = db_->Pages()[p];
  *out = Placement{};
  out->page = p;
  auto fail = [&](int matched, int inliers, const char* why) {
    out->matched = matched, out->inliers = inliers, out->failure = why;
    out->ms = lap.Read();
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
  // Keep the matches that agree on the rotation: their own best span, and the
  // votes' one when it differs (a background's repeated structure can gather
  // more wrong matches in one span than the page has right ones). The span
  // whose homography has more inliers wins.
  std::array<int, kAngleBins> hist{};
  for (auto& m : matches_) m.bin = AngleBin(features_.keypoints[m.query].angle - page.keypointAngles[m.keypoint]);
  for (auto& m : matches_) ++hist[m.bin];
  std::sort(matches_.begin(), matches_.end(), [](auto& a, auto& b) { return a.quality < b.quality; });
  int spans[2] = {BestSpan(hist).first, (AngleBin(peak.rotation) - kSpanBins / 2 + kAngleBins) % kAngleBins};
  int spanDiff = (spans[1] - spans[0] + kAngleBins) % kAngleBins;
  const int spanCount = std::min(spanDiff, kAngleBins - spanDiff) > kSpanBins / 2 ? 2 : 1;
  int first = spans[0], matched = 0, inliers = -1, most = 0;
  cv::Matx33d h;
  std::vector<cv::Point2f> src, dst;
  std::vector<unsigned char> inl;
  for (int s = 0; s < spanCount; ++s) {
    src.clear();
    dst.clear();
    for (auto& m : matches_) {
      if (!InSpan(m.bin, spans[s])) continue;
      src.push_back(page.keypoints[m.keypoint]);
      dst.push_back(features_.keypoints[m.query].pt);
    }
    most = std::max(most, static_cast<int>(src.size()));
    if (static_cast<int>(src.size()) < settings_.guidedSeed) continue;
    cv::Matx33d hs;
    if (!FindHomographyOrdered(src, dst, 4.0, 1000, 0.999, &hs, &inl)) continue;
    int count = cv::countNonZero(inl);
    if (count > inliers) {
      first = spans[s], matched = static_cast<int>(src.size()), inliers = count, h = hs;
      inlierPoints_.clear();
      for (std::size_t i = 0; i < src.size(); ++i)
        if (inl[i]) inlierPoints_.push_back(src[i]);
    }
  }
  if (inliers < 0) return fail(most, 0, most < settings_.guidedSeed ? "too few matches" : "no homography");
  if (!PlausibleHomography(h, page.reference.size(), grey.size())) return fail(matched, inliers, "implausible geometry");
  if (inliers < settings_.minInliers || inliers < settings_.minInlierRatio * matched) {
    // A steep or small view often gets only a few correct matches among many
    // wrong ones: a rough homography from them says where the page's
    // keypoints are, and matching again only there finds the rest.
    if (inliers < settings_.guidedSeed || !GuidedRefine(grey.size(), page, first, &h, &inliers))
      return fail(matched, inliers, "too few inliers");
  }
  out->placed = true;
  out->h = h;
  out->matched = matched, out->inliers = inliers;
  out->inlierPoints = inlierPoints_;
  out->ms = lap.Read();
}

bool Recognizer::VerifyPage(const cv::Mat& grey, Placement* placement, Detection* out, DetectionTrace* trace,
                            const RivalOf* rivalOf) {
  const auto& pages = db_->Pages();
  const int p = placement->page;
  const PageModel& page = pages[p];
  // Time of its stages: matching and homography, alignment, evidence.
  double stageMs[3] = {placement->ms, 0, 0};
  int stage = 1;
  Lap lap;
  auto enter = [&](int next) {
    stageMs[stage] += lap.Read();
    stage = next;
  };
  auto note = [&](int matches, int inliers, double ncc, const char* outcome) {
    if (!trace) return;
    enter(stage);
    for (auto& c : trace->candidates) {
      if (c.page == p) {
        c.matches = matches;
        c.inliers = inliers;
        c.ncc = ncc;
        c.outcome = outcome;
        c.rival = rivalOf != nullptr;
        c.matchMs = stageMs[0], c.alignMs = stageMs[1], c.evidenceMs = stageMs[2];
      }
    }
  };
  const int matched = placement->matched, inliers = placement->inliers;
  if (!placement->placed) {
    note(matched, inliers, 0, placement->failure);
    return false;
  }
  cv::Matx33d h = placement->h;
  inlierPoints_ = placement->inlierPoints;  // for Covered
  if (rivalOf && OverlapShare(ProjectCorners(h, page.reference.size()), rivalOf->quad) < kBesideShare) {
    note(matched, inliers, 0, "beside the page found");
    return false;
  }
  if (rivalOf && inliers < rivalOf->minInliers) {
    note(matched, inliers, 0, "too few inliers to rival the page found");
    return false;
  }
  placement->aligned = true;
  // Two alignment passes: the first may start several pixels off, and a
  // large page is brought close at half resolution.
  // A hand over the page can drag the flow off; the features' own
  // homography is then looked at instead, on its cells.
  const cv::Matx33d fromFeatures = h;
  // unaligned: the evidence at fromFeatures, when already measured.
  auto underAHand = [&](const char* why, PageEvidence* unaligned = nullptr) {
    if (inliers < settings_.coveredInliers) {
      note(matched, inliers, 0, why);
      return false;
    }
    enter(2);
    Tried t;
    t.page = p;
    t.evidence = unaligned ? std::move(*unaligned) : MeasureEvidence(page, grey, fromFeatures, FrameBand(grey));
    const PageEvidence& ev = t.evidence;
    t.passed = t.covered = Covered(ev, inliers, page.reference.size());
    t.detection = {p, fromFeatures, inliers, ev.ncc, ev.Support()};
    NoteEvidence(trace, p, ev, page.reference.size());
    const bool passed = t.passed;
    tried_.push_back(std::move(t));
    note(matched, inliers, ev.ncc, passed ? "passed, partly covered, unaligned" : why);
    if (passed) *out = tried_.back().detection;
    return passed;
  };
  AlignResult ar;
  if (!AlignPageAtItsSize(page, grey, &h, &ar, false) || !AlignPage(page, grey, &h, &ar, false))
    return underAHand("alignment failed");
  // A small page has too few pixels for the flow to place it closely: align
  // it once more in its part of the frame, upsampled twice, and keep that
  // when it holds.
  bool upsampled = false;  // then the correlation is the upsampled region's
  if (LongestSide(page, h) < kSmallPage) {
    cv::Matx33d fine = h;
    AlignResult far;
    if (AlignPageScaled(page, grey, 2, &fine, &far, true)) h = fine, ar = far, upsampled = true;
  }
  // The whole page's correlation, or, for a page partly covered, its cells'.
  enter(2);
  Tried t;
  t.page = p;
  t.evidence = MeasureEvidence(page, grey, h, FrameBand(grey));
  if (upsampled) t.evidence.ncc = ar.ncc;
  else ar.ncc = t.evidence.ncc;
  const PageEvidence& ev = t.evidence;
  const bool whole = ar.ncc >= settings_.minNcc && ev.textured >= settings_.minWholeCells &&
                     std::max(Spread(inlierPoints_, page.reference.size()), ConfirmedSpread(ev)) >= settings_.minWholeSpread;
  const bool covered = Covered(ev, inliers, page.reference.size());
  t.passed = whole || covered;
  t.covered = !whole && covered;
  t.detection = {p, h, inliers, ar.ncc, ev.Support()};
  NoteEvidence(trace, p, ev, page.reference.size());
  const bool passed = t.passed;
  if (!passed && ev.Support() < settings_.minSupport && inliers >= settings_.coveredInliers) {
    PageEvidence unaligned = MeasureEvidence(page, grey, fromFeatures, FrameBand(grey));
    if (unaligned.Support() > ev.Support()) return underAHand("low correlation", &unaligned);
  }
  tried_.push_back(std::move(t));
  if (!passed) {
    note(matched, inliers, ar.ncc, "low correlation");
    return false;
  }
  note(matched, inliers, ar.ncc, whole ? "passed" : "passed, partly covered");
  *out = tried_.back().detection;
  return true;
}

void Recognizer::NoteEvidence(DetectionTrace* trace, int p, const PageEvidence& ev, cv::Size page) const {
  if (!trace) return;
  for (auto& c : trace->candidates) {
    if (c.page != p) continue;
    c.evidence = ev.Area(), c.support = ev.Support();
    c.cellNcc = ev.robustNcc, c.textured = ev.textured, c.spread = std::max(Spread(inlierPoints_, page), ConfirmedSpread(ev));
  }
}

bool Recognizer::Covered(const PageEvidence& ev, int inliers, cv::Size page) const {
  return ev.textured >= settings_.minCells && inliers >= settings_.coveredInliers && ev.ncc >= settings_.coveredNcc &&
         ev.Support() >= settings_.minSupport && ev.robustNcc >= settings_.coveredCellNcc &&
         (Spread(inlierPoints_, page) >= settings_.minSpread ||
          (inliers >= settings_.cellSpreadInliers && ConfirmedSpread(ev) >= settings_.minSpread));
}

bool Recognizer::GuidedRefine(cv::Size frame, const PageModel& page, int firstBin, cv::Matx33d* h,
                              int* inliers) {
  const int nk = static_cast<int>(page.keypoints.size());
  const int nq = static_cast<int>(features_.keypoints.size());
  for (float radius : {settings_.guidedRadius, settings_.guidedRadius / 2}) {
    // The page's keypoints where h puts them, bucketed in cells of the radius.
    const int gw = static_cast<int>(frame.width / radius) + 1, gh = static_cast<int>(frame.height / radius) + 1;
    cellStart_.assign(gw * gh + 1, 0);
    projected_.resize(nk);
    cellOf_.resize(nk);
    for (int k = 0; k < nk; ++k) {
      cv::Point2f p = page.keypoints[k];
      double w = (*h)(2, 0) * p.x + (*h)(2, 1) * p.y + (*h)(2, 2);
      cellOf_[k] = -1;
      if (w <= 1e-9) continue;
      cv::Point2f f(static_cast<float>(((*h)(0, 0) * p.x + (*h)(0, 1) * p.y + (*h)(0, 2)) / w),
                    static_cast<float>(((*h)(1, 0) * p.x + (*h)(1, 1) * p.y + (*h)(1, 2)) / w));
      if (!(f.x >= 0 && f.y >= 0 && f.x < frame.width && f.y < frame.height)) continue;
      projected_[k] = f;
      cellOf_[k] = static_cast<int>(f.y / radius) * gw + static_cast<int>(f.x / radius);
      ++cellStart_[cellOf_[k] + 1];
    }
    for (int c = 0; c < gw * gh; ++c) cellStart_[c + 1] += cellStart_[c];
    inCell_.resize(cellStart_.back());
    fill_ = cellStart_;
    for (int k = 0; k < nk; ++k)
      if (cellOf_[k] >= 0) inCell_[fill_[cellOf_[k]]++] = k;

    // Each frame keypoint against the page keypoints near it: the nearest
    // descriptor, looser than a blind match, turned like the others.
    struct Guided {
      int distance;
      cv::Point2f from, to;
    };
    std::vector<Guided> found;
    const float r2 = radius * radius;
    for (int q = 0; q < nq; ++q) {
      const cv::KeyPoint& kp = features_.keypoints[q];
      int cx = static_cast<int>(kp.pt.x / radius), cy = static_cast<int>(kp.pt.y / radius);
      int best = settings_.guidedDistance + 1, bestK = -1;
      for (int y = std::max(0, cy - 1); y <= std::min(gh - 1, cy + 1); ++y)
        for (int x = std::max(0, cx - 1); x <= std::min(gw - 1, cx + 1); ++x)
          for (int i = cellStart_[y * gw + x]; i < cellStart_[y * gw + x + 1]; ++i) {
            int k = inCell_[i];
            cv::Point2f d = projected_[k] - kp.pt;
            if (d.dot(d) > r2) continue;
            int dist = Hamming256(features_.descriptors.ptr(q), page.descriptors.ptr(k));
            if (dist < best) best = dist, bestK = k;
          }
      if (bestK >= 0 && InSpan(AngleBin(kp.angle - page.keypointAngles[bestK]), firstBin))
        found.push_back({best, page.keypoints[bestK], kp.pt});
    }
    if (static_cast<int>(found.size()) < settings_.minInliers) return false;
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
    std::vector<cv::Point2f> src, dst;
    for (auto& g : found) src.push_back(g.from), dst.push_back(g.to);
    std::vector<unsigned char> inl;
    if (!FindHomographyOrdered(src, dst, 3.0, 1000, 0.999, h, &inl)) return false;
    *inliers = cv::countNonZero(inl);
    inlierPoints_.clear();
    for (std::size_t i = 0; i < src.size(); ++i)
      if (inl[i]) inlierPoints_.push_back(src[i]);
    if (*inliers < settings_.minInliers) return false;
  }
  return PlausibleHomography(*h, page.reference.size(), frame);
}

}  // namespace bookar::tracking
