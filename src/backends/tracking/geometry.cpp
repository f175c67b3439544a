#include "backends/tracking/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace bookar::tracking {

namespace {
constexpr double kDeg = CV_PI / 180.0;

cv::Matx33d Rodrigues(cv::Vec3d axis, double angle) {
  cv::Matx33d r;
  cv::Rodrigues(axis * angle, r);
  return r;
}
}  // namespace

cv::Matx33d IntrinsicsFromFov(cv::Size frame, double horizontalFovDeg) {
  double f = 0.5 * frame.width / std::tan(0.5 * horizontalFovDeg * kDeg);
  return {f, 0, 0.5 * (frame.width - 1), 0, f, 0.5 * (frame.height - 1), 0, 0, 1};
}

std::array<cv::Point2f, 4> PageCorners(cv::Size s) {
  float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
  return {cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h)};
}

cv::Point2f Project(const cv::Matx33d& h, cv::Point2f p) {
  cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return {static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2])};
}

std::array<cv::Point2f, 4> ProjectCorners(const cv::Matx33d& h, cv::Size s) {
  auto c = PageCorners(s);
  for (auto& p : c) p = Project(h, p);
  return c;
}

double CornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
  double e = 0;
  for (int i = 0; i < 4; ++i) e += cv::norm(a[i] - b[i]);
  return e / 4;
}

cv::Matx33d RescalePage(const cv::Matx33d& h, double pageScale) {
  cv::Matx33d s(1 / pageScale, 0, 0, 0, 1 / pageScale, 0, 0, 0, 1);
  return h * s;
}

cv::Matx33d ViewHomography(cv::Size pageSize, cv::Size frameSize, const ViewParams& v) {
  cv::Matx33d k = IntrinsicsFromFov(frameSize, v.horizontalFovDeg);
  // Page points centred, on the z = 0 plane, x right and y down as in the image.
  cv::Matx33d centre(1, 0, -0.5 * pageSize.width, 0, 1, -0.5 * pageSize.height, 0, 0, 1);
  double dir = v.tiltDirectionDeg * kDeg;
  cv::Matx33d tilt = Rodrigues(cv::Vec3d(std::cos(dir), std::sin(dir), 0), v.tiltDeg * kDeg);
  cv::Matx33d roll = Rodrigues(cv::Vec3d(0, 0, 1), v.rollDeg * kDeg);
  cv::Matx33d r = roll * tilt;
  auto build = [&](double d) {
    // Page centre on the ray through the wanted image point, at depth d.
    double x = (v.centre.x * frameSize.width - k(0, 2)) / k(0, 0);
    double y = (v.centre.y * frameSize.height - k(1, 2)) / k(1, 1);
    cv::Vec3d t(x * d, y * d, d);
    cv::Matx33d m(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
    return cv::Matx33d(k * m * centre);
  };
  auto width = [&](double d) {
    auto c = ProjectCorners(build(d), pageSize);
    float lo = c[0].x, hi = c[0].x;
    for (auto& p : c) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    return static_cast<double>(hi - lo);
  };
  // The projected width falls with the depth; find the depth by bisection in log space.
  double want = v.widthFraction * frameSize.width;
  double nearest = 0.5 * std::max(pageSize.width, pageSize.height) * std::sin(v.tiltDeg * kDeg) + 1;
  double lo = std::log(nearest * 1.05), hi = std::log(1e4 * std::max(pageSize.width, pageSize.height));
  for (int i = 0; i < 60; ++i) {
    double mid = 0.5 * (lo + hi);
    if (width(std::exp(mid)) > want) lo = mid;
    else hi = mid;
  }
  cv::Matx33d h = build(std::exp(0.5 * (lo + hi)));
  return h * (1.0 / h(2, 2));
}

cv::Matx33d ResampleRegion(const cv::Mat& frame, cv::Rect roi, double scale, cv::Mat* out,
                           int enlargeInterpolation) {
  double offset;  // pixel centres: x' = scale * (x - roi.x) + offset
  if (scale == 0.5) {
    cv::pyrDown(frame(roi), *out);  // a pyrDown pixel sits on every second pixel
    offset = 0;
  } else if (scale == 1.0) {
    *out = frame(roi);
    offset = 0;
  } else {
    cv::resize(frame(roi), *out, cv::Size(), scale, scale, scale > 1 ? enlargeInterpolation : cv::INTER_AREA);
    offset = 0.5 * (scale - 1);
  }
  return {scale, 0, -scale * roi.x + offset, 0, scale, -scale * roi.y + offset, 0, 0, 1};
}

namespace {

// Matches as coordinate arrays, so that scoring a model vectorises.
struct MatchArrays {
  std::vector<float> x, y, u, v;
  MatchArrays(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    for (std::size_t i = 0; i < src.size(); ++i)
      x.push_back(src[i].x), y.push_back(src[i].y), u.push_back(dst[i].x), v.push_back(dst[i].y);
  }
};

// The truncated squared error of h summed over all matches (MSAC): of two
// models with as many inliers, the closer fit costs less. Infinite once the
// sum reaches `bound`: the model cannot beat the best one. Most models are
// wrong ones scored against every match, thousands a frame.
double ModelCost(const cv::Matx33d& h, const MatchArrays& m, float threshold2,
                 double bound = std::numeric_limits<double>::infinity()) {
  const float h00 = static_cast<float>(h(0, 0)), h01 = static_cast<float>(h(0, 1)), h02 = static_cast<float>(h(0, 2));
  const float h10 = static_cast<float>(h(1, 0)), h11 = static_cast<float>(h(1, 1)), h12 = static_cast<float>(h(1, 2));
  const float h20 = static_cast<float>(h(2, 0)), h21 = static_cast<float>(h(2, 1)), h22 = static_cast<float>(h(2, 2));
  const float* x = m.x.data();
  const float* y = m.y.data();
  const float* u = m.u.data();
  const float* v = m.v.data();
  const std::size_t n = m.x.size();
  // Behind the camera, or not a number: as far off as an outlier.
  auto error = [&](std::size_t k) {
    const float w = h20 * x[k] + h21 * y[k] + h22;
    const float dx = (h00 * x[k] + h01 * y[k] + h02) / w - u[k];
    const float dy = (h10 * x[k] + h11 * y[k] + h12) / w - v[k];
    const float e2 = dx * dx + dy * dy;
    const float capped = e2 < threshold2 ? e2 : threshold2;
    return w > 1e-6f ? capped : threshold2;
  };
  constexpr std::size_t kLanes = 8, kBlock = 64;
  double sum = 0;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    float part[kLanes] = {};  // one sum per lane: the loop vectorises
    std::size_t i = start;
    for (; i + kLanes <= end; i += kLanes)
      for (std::size_t j = 0; j < kLanes; ++j) part[j] += error(i + j);
    float block = 0;
    for (; i < end; ++i) block += error(i);
    for (float p : part) block += p;
    sum += block;
    if (sum >= bound) return std::numeric_limits<double>::infinity();
  }
  return sum;
}

// Matches whose error under h is within the threshold, and their count.
int Inliers(const cv::Matx33d& h, const MatchArrays& m, float threshold2, std::vector<unsigned char>* mask) {
  int count = 0;
  for (std::size_t i = 0; i < m.x.size(); ++i) {
    const double w = h(2, 0) * m.x[i] + h(2, 1) * m.y[i] + h(2, 2);
    const double dx = (h(0, 0) * m.x[i] + h(0, 1) * m.y[i] + h(0, 2)) / w - m.u[i];
    const double dy = (h(1, 0) * m.x[i] + h(1, 1) * m.y[i] + h(1, 2)) / w - m.v[i];
    (*mask)[i] = w > 1e-6 && dx * dx + dy * dy < threshold2;
    count += (*mask)[i];
  }
  return count;
}

// Three of the four points (nearly) on a line: no homography to fit.
bool Degenerate(const cv::Point2f* p) {
  for (int skip = 0; skip < 4; ++skip) {
    cv::Point2f t[3];
    for (int i = 0, k = 0; i < 4; ++i)
      if (i != skip) t[k++] = p[i];
    if (std::fabs((t[1] - t[0]).cross(t[2] - t[0])) < 1.0f) return true;
  }
  return false;
}

// The homography that takes the unit square's corners (0,0), (1,0), (1,1),
// (0,1) to q[0..3], in closed form.
cv::Matx33d SquareToQuad(const cv::Point2f* q) {
  const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
  const double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double den = dx1 * dy2 - dx2 * dy1;
  const double g = (sx * dy2 - dx2 * sy) / den, k = (dx1 * sy - sx * dy1) / den;
  return {x1 - x0 + g * x1, x3 - x0 + k * x3, x0, y1 - y0 + g * y1, y3 - y0 + k * y3, y0, g, k, 1};
}

// The homography of four matches without a solver: through the unit square.
// Samples are drawn thousands of times a frame.
cv::Matx33d FourPointHomography(const cv::Point2f* a, const cv::Point2f* b) {
  cv::Matx33d h = SquareToQuad(b) * SquareToQuad(a).inv();
  if (std::fabs(h(2, 2)) > 1e-12) h *= 1.0 / h(2, 2);
  return h;
}

// Least-squares homography of the masked matches by the normalised direct
// linear transform (no nonlinear polish: a refit inside the sampling loop
// only needs to gather inliers). False when the points do not fix one.
bool LinearHomography(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                      const std::vector<unsigned char>& mask, cv::Matx33d* h) {
  // Each side moved to its centroid and scaled to a mean distance of sqrt(2).
  cv::Point2d cs(0, 0), cd(0, 0);
  int n = 0;
  for (std::size_t i = 0; i < src.size(); ++i)
    if (mask[i]) cs += cv::Point2d(src[i]), cd += cv::Point2d(dst[i]), ++n;
  if (n < 4) return false;
  cs *= 1.0 / n;
  cd *= 1.0 / n;
  double ss = 0, sd = 0;
  for (std::size_t i = 0; i < src.size(); ++i)
    if (mask[i]) ss += cv::norm(cv::Point2d(src[i]) - cs), sd += cv::norm(cv::Point2d(dst[i]) - cd);
  if (ss <= 0 || sd <= 0) return false;
  ss = std::sqrt(2.0) * n / ss;
  sd = std::sqrt(2.0) * n / sd;
  cv::Matx<double, 9, 9> ata = cv::Matx<double, 9, 9>::zeros();
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (!mask[i]) continue;
    const double x = (src[i].x - cs.x) * ss, y = (src[i].y - cs.y) * ss;
    const double u = (dst[i].x - cd.x) * sd, v = (dst[i].y - cd.y) * sd;
    const double r1[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, -u};
    const double r2[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, -v};
    for (int r = 0; r < 9; ++r)
      for (int c = r; c < 9; ++c) ata(r, c) += r1[r] * r1[c] + r2[r] * r2[c];
  }
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < r; ++c) ata(r, c) = ata(c, r);
  cv::Matx<double, 9, 1> values;
  cv::Matx<double, 9, 9> vectors;
  if (!cv::eigen(ata, values, vectors)) return false;
  const cv::Matx33d hn(vectors(8, 0), vectors(8, 1), vectors(8, 2), vectors(8, 3), vectors(8, 4), vectors(8, 5),
                       vectors(8, 6), vectors(8, 7), vectors(8, 8));
  const cv::Matx33d toSrc(ss, 0, -ss * cs.x, 0, ss, -ss * cs.y, 0, 0, 1);
  const cv::Matx33d fromDst(1 / sd, 0, cd.x, 0, 1 / sd, cd.y, 0, 0, 1);
  cv::Matx33d out = fromDst * hn * toSrc;
  if (std::fabs(out(2, 2)) < 1e-12) return false;
  *h = out * (1.0 / out(2, 2));
  return true;
}

}  // namespace

bool FindHomographyOrdered(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                           double threshold, int maxIterations, double confidence, cv::Matx33d* h,
                           std::vector<unsigned char>* inliers) {
  const int n = static_cast<int>(src.size());
  inliers->assign(n, 0);
  if (n < 4 || static_cast<int>(dst.size()) != n) return false;
  const float threshold2 = static_cast<float>(threshold * threshold);
  const MatchArrays arrays(src, dst);
  // The pool grows as in PROSAC: it takes the next match once as many
  // samples have been drawn as an ordinary RANSAC of kGrowthSamples would
  // draw from that many matches.
  constexpr double kGrowthSamples = 50000;
  int pool = 4;
  double tn = kGrowthSamples;
  for (int i = 0; i < 4; ++i) tn *= static_cast<double>(4 - i) / (n - i);
  double nextGrowth = 1;
  cv::RNG rng(0x9e3779b9u);
  std::vector<unsigned char> mask(n), trial(n);
  int bestCount = 0, bestInPool = 0;
  double bestCost = threshold2 * n + 1;
  cv::Matx33d best;
  std::vector<unsigned char> bestMask(n, 0);
  // Enough samples to have drawn an all-inlier one with this confidence,
  // judged by the best model's inlier share of all matches or, as PROSAC
  // does, of the pool drawn from (once that holds too many inliers to be
  // chance).
  auto enough = [&](int it) {
    double w = static_cast<double>(bestCount) / n;
    if (pool >= 20 && bestInPool >= 10) w = std::max(w, static_cast<double>(bestInPool) / pool);
    const double miss = 1 - w * w * w * w;
    return miss <= 0 || it + 1 >= std::log(1 - confidence) / std::log(miss);
  };
  for (int it = 0; it < maxIterations; ++it) {
    if (it + 1 >= nextGrowth && pool < n) {
      const double next = tn * (pool + 1) / (pool + 1 - 4);
      nextGrowth += std::ceil(next - tn);
      tn = next;
      ++pool;
      if (bestCount > 0) {
        bestInPool += bestMask[pool - 1];
        if (enough(it)) break;
      }
    }
    // The pool's newest match and three drawn from the ones before it.
    int pick[4] = {pool - 1, -1, -1, -1};
    for (int k = 1; k < 4; ++k) {
      int c;
      do c = pool > 4 ? rng.uniform(0, pool - 1) : k - 1;
      while (std::find(pick, pick + k, c) != pick + k && pool > 4);
      pick[k] = c;
    }
    cv::Point2f a[4], b[4];
    for (int k = 0; k < 4; ++k) a[k] = src[pick[k]], b[k] = dst[pick[k]];
    if (Degenerate(a) || Degenerate(b)) continue;
    cv::Matx33d hs = FourPointHomography(a, b);
    double cost = ModelCost(hs, arrays, threshold2, bestCost);
    if (cost >= bestCost) continue;
    int count = Inliers(hs, arrays, threshold2, &mask);
    if (count < 4) continue;
    // A sample of inliers is still a rough fit: refit to its inliers while
    // that gathers more (only for a model with more inliers: a refit costs
    // as much as many samples).
    for (int round = 0; round < 2 && count >= 8 && count > bestCount; ++round) {
      cv::Matx33d refined;
      if (!LinearHomography(src, dst, mask, &refined)) break;
      const double refinedCost = ModelCost(refined, arrays, threshold2, cost);
      if (refinedCost >= cost) break;
      // A lower cost can come with fewer than four inliers (a few very close
      // ones): no fit.
      const int more = Inliers(refined, arrays, threshold2, &trial);
      if (more < 4) break;
      hs = refined;
      count = more;
      cost = refinedCost;
      mask.swap(trial);
    }
    bestCount = count;
    bestCost = cost;
    best = hs;
    bestMask = mask;
    bestInPool = 0;
    for (int i = 0; i < pool; ++i) bestInPool += bestMask[i];
    if (enough(it)) break;
  }
  if (bestCount < 4) return false;
  // Least squares on the inliers, kept while it costs less and still has
  // four inliers to fit the next round to.
  *inliers = bestMask;
  for (int round = 0; round < 2; ++round) {
    std::vector<cv::Point2f> a, b;
    for (int i = 0; i < n; ++i)
      if ((*inliers)[i]) a.push_back(src[i]), b.push_back(dst[i]);
    cv::Mat ls = cv::findHomography(a, b, 0);
    if (ls.empty()) break;
    const cv::Matx33d refined(ls.ptr<double>());
    const double cost = ModelCost(refined, arrays, threshold2, bestCost);
    if (cost >= bestCost || Inliers(refined, arrays, threshold2, &mask) < 4) break;
    best = refined;
    bestCost = cost;
    inliers->swap(mask);
  }
  *h = best;
  return true;
}

void RenderPage(const cv::Mat& page, const cv::Matx33d& h, cv::Mat& frame) {
  // Scale of the view: how many frame pixels one page pixel covers at most.
  auto c = ProjectCorners(h, page.size());
  double diag = std::max(cv::norm(c[0] - c[2]), cv::norm(c[1] - c[3]));
  double pageDiag = std::hypot(page.cols, page.rows);
  cv::Mat src = page;
  double scale = 1;
  while (diag / (pageDiag / scale) < 0.5 && src.cols > 16 && src.rows > 16) {
    cv::Mat down;
    cv::pyrDown(src, down);
    scale *= 2;  // a pyrDown pixel sits on every second pixel, odd sides too
    src = down;
  }
  cv::Matx33d hs = RescalePage(h, 1.0 / scale);
  cv::Mat converted = src;
  if (src.channels() != frame.channels()) {
    if (frame.channels() == 1) cv::cvtColor(src, converted, cv::COLOR_BGR2GRAY);
    else cv::cvtColor(src, converted, cv::COLOR_GRAY2BGR);
  }
  cv::Mat mask(src.size(), CV_8UC1, cv::Scalar(255)), warpedMask, warped;
  cv::warpPerspective(converted, warped, hs, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::warpPerspective(mask, warpedMask, hs, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // Antialiased edge: blend by the warped mask.
  cv::Mat a, fa, wa;
  warpedMask.convertTo(a, CV_32F, 1.0 / 255);
  if (frame.channels() == 3) cv::cvtColor(a, a, cv::COLOR_GRAY2BGR);
  frame.convertTo(fa, CV_32F);
  warped.convertTo(wa, CV_32F);
  cv::Mat out = wa.mul(a) + fa.mul(cv::Scalar::all(1.0) - a);
  out.convertTo(frame, frame.type());
}

}  // namespace bookar::tracking
