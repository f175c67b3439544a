#include "backends/tracking/align.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "backends/tracking/geometry.h"

namespace bookar::tracking {

namespace {

// The pyramid level whose size is closest to (not much below) the view's.
int ChooseLevel(const PageModel& page, const std::array<cv::Point2f, 4>& c) {
  double longest = 0;
  for (int i = 0; i < 4; ++i) longest = std::max(longest, static_cast<double>(cv::norm(c[i] - c[(i + 1) % 4])));
  double side = std::max(page.reference.cols, page.reference.rows);
  int level = 0;
  while (level + 1 < static_cast<int>(page.pyramid.size()) && side / 2 >= longest * 1.2) {
    side /= 2;
    ++level;
  }
  return level;
}

// Reference pixels per pixel of a pyramid level. A pyrDown pixel is centred on
// every second pixel of the level above, so this is a power of two even when a
// side is odd.
double LevelScale(int level) { return std::ldexp(1.0, level); }

cv::Rect FrameRoi(const std::array<cv::Point2f, 4>& c, cv::Size frame, int margin) {
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  cv::Rect r(cv::Point(static_cast<int>(std::floor(x0)) - margin, static_cast<int>(std::floor(y0)) - margin),
             cv::Point(static_cast<int>(std::ceil(x1)) + margin, static_cast<int>(std::ceil(y1)) + margin));
  return r & cv::Rect(0, 0, frame.width, frame.height);
}

// Band-pass (difference of Gaussians): a page's own detail, without the
// broad layout (paper, bands, frames) that pages of one book share, and
// without the finest detail that blur and noise take away.
cv::Mat BandPass(const cv::Mat& img) {
  cv::Mat f, fine, coarse;
  img.convertTo(f, CV_32F);
  cv::GaussianBlur(f, fine, cv::Size(0, 0), 1.0);
  cv::GaussianBlur(f, coarse, cv::Size(0, 0), 4.0);
  return fine - coarse;
}

double Ncc(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Scalar ma, sa, mb, sb;
  cv::meanStdDev(a, ma, sa, mask);
  cv::meanStdDev(b, mb, sb, mask);
  if (sa[0] < 1e-3 || sb[0] < 1e-3) return 0;
  cv::Mat fa, fb;
  a.convertTo(fa, CV_32F, 1.0, -ma[0]);
  b.convertTo(fb, CV_32F, 1.0, -mb[0]);
  // (float input stays float)
  double n = cv::countNonZero(mask);
  if (n < 16) return 0;
  cv::Mat prod = fa.mul(fb);
  return cv::sum(prod.setTo(0, mask == 0))[0] / n / (sa[0] * sb[0]);
}

// The page's quad inside the region, as a mask (cheaper than warping one).
cv::Mat PageMask(const std::array<cv::Point2f, 4>& c, const cv::Rect& roi) {
  cv::Mat mask(roi.size(), CV_8UC1, cv::Scalar(0));
  cv::Point quad[4];
  for (int i = 0; i < 4; ++i)
    quad[i] = cv::Point(static_cast<int>(std::lround((c[i].x - roi.x) * 16)),
                        static_cast<int>(std::lround((c[i].y - roi.y) * 16)));
  cv::fillConvexPoly(mask, quad, 4, cv::Scalar(255), cv::LINE_8, 4);
  return mask;
}

}  // namespace

bool PlausibleHomography(const cv::Matx33d& h, cv::Size refSize, cv::Size frame) {
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(h.val[i])) return false;
  auto c = ProjectCorners(h, refSize);
  // Every corner must be in front of the camera: w of the projection positive.
  for (auto& p : PageCorners(refSize)) {
    double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
    if (w <= 0) return false;
  }
  // Convex and not mirrored: all cross products of consecutive edges positive.
  for (int i = 0; i < 4; ++i) {
    cv::Point2f a = c[(i + 1) % 4] - c[i], b = c[(i + 2) % 4] - c[(i + 1) % 4];
    if (a.cross(b) <= 0) return false;
  }
  double area = std::abs(cv::contourArea(std::vector<cv::Point2f>(c.begin(), c.end())));
  double frameArea = static_cast<double>(frame.area());
  if (area < 0.002 * frameArea || area > 20 * frameArea) return false;
  // No extreme foreshortening: opposite edges within a factor of 12.
  for (int i = 0; i < 2; ++i) {
    double e1 = cv::norm(c[i + 1] - c[i]), e2 = cv::norm(c[(i + 3) % 4] - c[(i + 2) % 4]);
    if (std::min(e1, e2) < 4 || std::max(e1, e2) > 12 * std::min(e1, e2)) return false;
  }
  return true;
}

namespace {

// The page warped by h and the frame over the page's bounding box, both
// band-passed, and the page's quad there (eroded off its edge).
struct Compared {
  cv::Rect roi;
  cv::Mat page, frame, mask;
};
bool Compare(const PageModel& page, const cv::Mat& frameGrey, const cv::Matx33d& h, Compared* out,
             const cv::Mat* frameBand = nullptr) {
  const auto c = ProjectCorners(h, page.reference.size());
  const int level = ChooseLevel(page, c);
  out->roi = FrameRoi(c, frameGrey.size(), 0);
  if (out->roi.area() < 64) return false;
  const cv::Matx33d t(1, 0, -out->roi.x, 0, 1, -out->roi.y, 0, 0, 1);
  const cv::Matx33d hl = t * RescalePage(h, 1.0 / LevelScale(level));
  cv::Mat warped;
  cv::warpPerspective(page.pyramid[level], warped, hl, out->roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  out->mask = PageMask(c, out->roi);
  cv::erode(out->mask, out->mask, cv::Mat(), cv::Point(-1, -1), 4);
  out->page = BandPass(warped);
  // The whole frame's band-pass sees the real neighbours at the region's edge.
  out->frame = frameBand && frameBand->size() == frameGrey.size() ? (*frameBand)(out->roi) : BandPass(frameGrey(out->roi));
  return true;
}

}  // namespace

double PageCorrelation(const PageModel& page, const cv::Mat& frameGrey, const cv::Matx33d& h) {
  Compared m;
  if (!Compare(page, frameGrey, h, &m)) return 0;
  return Ncc(m.page, m.frame, m.mask);
}

cv::Mat BandPassFrame(const cv::Mat& frameGrey) { return BandPass(frameGrey); }

PageEvidence MeasureEvidence(const PageModel& page, const cv::Mat& frameGrey, const cv::Matx33d& h,
                             const cv::Mat* frameBand) {
  PageEvidence ev;
  ev.quad = ProjectCorners(h, page.reference.size());
  ev.confirmed = cv::Mat::zeros((frameGrey.rows + kEvidenceScale - 1) / kEvidenceScale,
                                (frameGrey.cols + kEvidenceScale - 1) / kEvidenceScale, CV_8UC1);
  const auto& c = ev.quad;
  Compared m;
  if (!Compare(page, frameGrey, h, &m, frameBand)) return ev;
  const cv::Rect roi = m.roi;
  const cv::Mat &a = m.page, &b = m.frame, &mask = m.mask;

  // About eight cells along the page's side, whatever its size in the frame.
  const double area = std::abs(cv::contourArea(std::vector<cv::Point2f>(c.begin(), c.end())));
  const int cell = std::clamp(static_cast<int>(std::lround(std::sqrt(area) / 8)), 10, 40);
  // Below this band-passed spread of the reference a cell is flat paper.
  constexpr double kFlat = 2.0;
  std::vector<double> nccs;
  // The cells tile the region, so their sums also give the whole page's
  // correlation (as Ncc computes it, without its passes over the region).
  double tn = 0, ta = 0, tb = 0, taa = 0, tbb = 0, tab = 0;
  for (int y0 = 0; y0 < roi.height; y0 += cell) {
    for (int x0 = 0; x0 < roi.width; x0 += cell) {
      const int x1 = std::min(roi.width, x0 + cell), y1 = std::min(roi.height, y0 + cell);
      double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int y = y0; y < y1; ++y) {
        const float* pa = a.ptr<float>(y);
        const float* pb = b.ptr<float>(y);
        const unsigned char* pm = mask.ptr<unsigned char>(y);
        for (int x = x0; x < x1; ++x) {
          if (!pm[x]) continue;
          const double va = pa[x], vb = pb[x];
          n += 1, sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
        }
      }
      tn += n, ta += sa, tb += sb, taa += saa, tbb += sbb, tab += sab;
      if (n < 0.5 * cell * cell) continue;  // mostly off the page or off the frame
      const double varA = saa / n - (sa / n) * (sa / n), varB = sbb / n - (sb / n) * (sb / n);
      if (varA < kFlat * kFlat) continue;
      const double r = varB > 1e-6 ? (sab / n - (sa / n) * (sb / n)) / std::sqrt(varA * varB) : 0;
      nccs.push_back(r);
      if (r < kCellAgreement) continue;
      ++ev.agreeing;
      const int fx0 = (roi.x + x0) / kEvidenceScale, fy0 = (roi.y + y0) / kEvidenceScale;
      const int fx1 = (roi.x + x1 + kEvidenceScale - 1) / kEvidenceScale,
                fy1 = (roi.y + y1 + kEvidenceScale - 1) / kEvidenceScale;
      ev.confirmed(cv::Rect(fx0, fy0, fx1 - fx0, fy1 - fy0) & cv::Rect(0, 0, ev.confirmed.cols, ev.confirmed.rows))
          .setTo(255);
    }
  }
  if (tn > 0) {
    const double ma = ta / tn, mb = tb / tn;
    const double varA = std::max(0.0, taa / tn - ma * ma), varB = std::max(0.0, tbb / tn - mb * mb);
    if (varA >= 1e-6 && varB >= 1e-6 && tn >= 16) ev.ncc = (tab / tn - ma * mb) / std::sqrt(varA * varB);
  }
  ev.textured = static_cast<int>(nccs.size());
  if (!nccs.empty()) {
    std::sort(nccs.begin(), nccs.end(), std::greater<>());
    const std::size_t keep = (2 * nccs.size() + 2) / 3;
    double sum = 0;
    for (std::size_t i = 0; i < keep; ++i) sum += nccs[i];
    ev.robustNcc = sum / keep;
  }
  return ev;
}

bool AlignPage(const PageModel& page, const cv::Mat& frameGrey, cv::Matx33d* h, AlignResult* result,
               bool measureNcc) {
  *result = AlignResult{};
  auto c = ProjectCorners(*h, page.reference.size());
  int level = ChooseLevel(page, c);
  const cv::Mat& ref = page.pyramid[level];
  const auto& pts = page.trackPoints[level];
  double s = LevelScale(level);
  constexpr int kMargin = 24;
  cv::Rect roi = FrameRoi(c, frameGrey.size(), kMargin);
  if (roi.width < 16 || roi.height < 16) return false;
  cv::Matx33d t(1, 0, -roi.x, 0, 1, -roi.y, 0, 0, 1);
  cv::Matx33d hl = t * RescalePage(*h, 1.0 / s);  // level pixels -> roi pixels

  cv::Mat warped;
  cv::warpPerspective(ref, warped, hl, roi.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::Mat live = frameGrey(roi);
  // Match brightness and contrast of the live page, so the flow's constant
  // brightness holds under the room's light.
  cv::Mat mask = PageMask(c, roi);
  cv::Scalar mw, sw, ml, sl;
  cv::meanStdDev(warped, mw, sw, mask);
  cv::meanStdDev(live, ml, sl, mask);
  if (sw[0] > 1 && sl[0] > 1) {
    double gain = sl[0] / sw[0];
    warped.convertTo(warped, CV_8U, gain, ml[0] - gain * mw[0]);
  }
  // Around the page both pictures show the live frame, so the coarse flow
  // levels (where a window spans the page's edge) see no false difference.
  live.copyTo(warped, ~mask);

  std::vector<cv::Point2f> from, src;
  for (auto& p : pts) {
    cv::Point2f q = Project(hl, p);
    if (q.x < 2 || q.y < 2 || q.x > roi.width - 3 || q.y > roi.height - 3) continue;
    from.push_back(q);
    src.push_back(p * static_cast<float>(s));
  }
  result->candidates = static_cast<int>(from.size());
  if (from.size() < 8) return false;
  std::vector<cv::Point2f> to = from;
  std::vector<unsigned char> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(warped, live, from, to, status, err, cv::Size(15, 15), 3,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01),
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  std::vector<cv::Point2f> a, b;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (!status[i]) continue;
    a.push_back(src[i]);
    b.push_back(to[i] + cv::Point2f(static_cast<float>(roi.x), static_cast<float>(roi.y)));
  }
  result->tracked = static_cast<int>(a.size());
  if (a.size() < 8) return false;
  // The library's RANSAC solves each sample by an eigen decomposition. When
  // most points agree it stops after a few dozen samples; its cap binds only
  // when fewer than about two in five agree (0.995 confidence in 200
  // samples): a wrong candidate, or a flow dragged off the page, whose 500
  // samples were a third of a slow frame's time.
  constexpr int kFlowSamples = 200;
  std::vector<unsigned char> inl;
  cv::Mat hn = cv::findHomography(a, b, cv::RANSAC, 1.5, inl, kFlowSamples, 0.995);
  if (hn.empty()) return false;
  result->inliers = cv::countNonZero(inl);
  // The library's RANSAC ends with least squares over its inliers, refined:
  // fitting them once more gave the same homography to the bit, at a tenth
  // of the RANSAC's time.
  cv::Matx33d out(hn.ptr<double>());
  if (!PlausibleHomography(out, page.reference.size(), frameGrey.size())) return false;
  *h = out;
  if (measureNcc) result->ncc = PageCorrelation(page, frameGrey, out);
  return true;
}

double LongestSide(const PageModel& page, const cv::Matx33d& h) {
  auto c = ProjectCorners(h, page.reference.size());
  double longest = 0;
  for (int i = 0; i < 4; ++i) longest = std::max(longest, static_cast<double>(cv::norm(c[i] - c[(i + 1) % 4])));
  return longest;
}

bool AlignPageAtItsSize(const PageModel& page, const cv::Mat& frameGrey, cv::Matx33d* h, AlignResult* result,
                        bool measureNcc, double halfResolutionSide) {
  return LongestSide(page, *h) > halfResolutionSide ? AlignPageScaled(page, frameGrey, 0.5, h, result, measureNcc)
                                                    : AlignPage(page, frameGrey, h, result, measureNcc);
}

bool AlignPageScaled(const PageModel& page, const cv::Mat& frameGrey, double scale, cv::Matx33d* h,
                     AlignResult* result, bool measureNcc) {
  *result = AlignResult{};
  auto c = ProjectCorners(*h, page.reference.size());
  // Room for the flow's margin around the page, in the resampled pixels.
  const int margin = static_cast<int>(std::ceil(24 / std::min(scale, 1.0)));
  cv::Rect roi = FrameRoi(c, frameGrey.size(), margin);
  if (roi.width < 16 || roi.height < 16) return false;
  cv::Mat region;
  const cv::Matx33d s = ResampleRegion(frameGrey, roi, scale, &region, cv::INTER_CUBIC);
  cv::Matx33d hs = s * *h;
  if (!AlignPage(page, region, &hs, result, measureNcc)) return false;
  *h = s.inv() * hs;
  return true;
}

}  // namespace bookar::tracking
