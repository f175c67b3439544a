#include "backends/tracking/geometry.h"

#include <algorithm>
#include <cmath>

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
