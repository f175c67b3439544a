#include "backends/tracking/features.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "backends/tracking/geometry.h"

namespace bookar::tracking {

namespace {

// Keypoints of a frame. Its pyramid starts one level above the camera's
// resolution (the frame upsampled by 1.3), so a small page still yields
// corners fine enough to meet the page's small frontal scales; ORB shares the
// budget out over the levels, so the coarse levels, where a blurred page
// keeps its corners, get their part.
constexpr int kFrameFeatures = 1600;
constexpr float kFrameScaleStep = 1.3f;
constexpr int kFrameLevels = 6, kFrameFirstLevel = 1;
// A region is enlarged before it is searched, so its pyramid starts at its own size.
constexpr int kRegionFeatures = 1000, kRegionLevels = 5;

// Frontal scales (page width in pixels relative to the reference) and the
// budget of keypoints at each.
struct FrontalScale {
  double scale;
  int features;
};
constexpr FrontalScale kFrontal[] = {{1.0, 500}, {0.62, 300}, {0.39, 200}, {0.24, 120}, {0.15, 80}};

constexpr int kViewFeatures = 250;
constexpr int kPad = 32;  // room for ORB's patch around the page's edge
const cv::Size kViewCanvas(800, 800);

cv::Size FrontalSize(cv::Size ref, double scale) {
  return {std::max(8, static_cast<int>(std::lround(ref.width * scale))),
          std::max(8, static_cast<int>(std::lround(ref.height * scale)))};
}

void AppendFeatures(const std::vector<cv::KeyPoint>& kps, const cv::Mat& desc,
                    const cv::Matx33d& toPage, cv::Size refSize, std::uint8_t view,
                    PageFeatures* out) {
  for (std::size_t i = 0; i < kps.size(); ++i) {
    cv::Point2f p = Project(toPage, kps[i].pt);
    if (p.x < 0 || p.y < 0 || p.x >= refSize.width || p.y >= refSize.height) continue;
    PageKeypoint k;
    k.x = p.x;
    k.y = p.y;
    k.size = kps[i].size;
    k.angle = kps[i].angle;
    k.response = kps[i].response;
    k.octave = static_cast<std::int16_t>(kps[i].octave);
    k.view = view;
    out->keypoints.push_back(k);
    out->descriptors.push_back(desc.row(static_cast<int>(i)));
  }
}

}  // namespace

FrameFeatureExtractor::FrameFeatureExtractor()
    : orb_(cv::ORB::create(kFrameFeatures, kFrameScaleStep, kFrameLevels, 31, kFrameFirstLevel, 2,
                           cv::ORB::HARRIS_SCORE, 31, 10)) {}

void FrameFeatureExtractor::Extract(const cv::Mat& grey, FrameFeatures* out) {
  orb_->detectAndCompute(grey, cv::noArray(), out->keypoints, out->descriptors);
}

void FrameFeatureExtractor::ExtractRegion(const cv::Mat& grey, cv::Rect region, double zoom, FrameFeatures* out) {
  region &= cv::Rect(0, 0, grey.cols, grey.rows);
  out->keypoints.clear();
  if (region.empty() || zoom <= 0) return;
  const cv::Matx33d toFrame = ResampleRegion(grey, region, zoom, &region_, cv::INTER_LINEAR).inv();
  DetectMapped(region_, toFrame, zoom, out);
}

void FrameFeatureExtractor::ExtractWarped(const cv::Mat& grey, const cv::Matx33d& toWarped, cv::Size size,
                                          FrameFeatures* out) {
  out->keypoints.clear();
  if (size.empty()) return;
  cv::warpPerspective(grey, region_, cv::Mat(toWarped), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const double det = std::fabs(toWarped(0, 0) * toWarped(1, 1) - toWarped(0, 1) * toWarped(1, 0));
  DetectMapped(region_, toWarped.inv(), std::sqrt(det), out);
  // What lies beyond the frame's edge is the replicated border, not the scene.
  const cv::Rect2f inside(0, 0, static_cast<float>(grey.cols), static_cast<float>(grey.rows));
  int kept = 0;
  for (int i = 0; i < static_cast<int>(out->keypoints.size()); ++i) {
    if (!inside.contains(out->keypoints[i].pt)) continue;
    if (kept != i) {
      out->keypoints[kept] = out->keypoints[i];
      out->descriptors.row(i).copyTo(out->descriptors.row(kept));
    }
    ++kept;
  }
  out->keypoints.resize(kept);
  out->descriptors = out->descriptors.rowRange(0, kept);
}

void FrameFeatureExtractor::DetectMapped(const cv::Mat& image, const cv::Matx33d& toFrame, double scale,
                                         FrameFeatures* out) {
  if (!regionOrb_)
    regionOrb_ = cv::ORB::create(kRegionFeatures, kFrameScaleStep, kRegionLevels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
  regionOrb_->detectAndCompute(image, cv::noArray(), out->keypoints, out->descriptors);
  for (auto& k : out->keypoints) {
    k.pt = Project(toFrame, k.pt);
    k.size = static_cast<float>(k.size / scale);
  }
}

const std::vector<SyntheticView>& TrainingViews() {
  static const std::vector<SyntheticView> views = [] {
    std::vector<SyntheticView> v;
    // A tilt squeezes the page along one axis; turning the view by 180
    // degrees squeezes it along the same axis, so half a turn of directions
    // suffices, more finely the steeper the view.
    struct Ring {
      double tilt;
      int directions;
    };
    for (Ring r : {Ring{35, 4}, Ring{50, 6}, Ring{62, 8}, Ring{72, 10}})
      for (int i = 0; i < r.directions; ++i) v.push_back({r.tilt, 180.0 * i / r.directions});
    return v;
  }();
  return views;
}

int FrontalViewCount() { return static_cast<int>(std::size(kFrontal)); }

cv::Matx33d TrainingViewHomography(cv::Size referenceSize, int view) {
  const int frontal = FrontalViewCount();
  if (view < 0) return cv::Matx33d::eye();
  if (view < frontal) {
    cv::Size size = FrontalSize(referenceSize, kFrontal[view].scale);
    return {static_cast<double>(size.width) / referenceSize.width, 0, kPad,
            0, static_cast<double>(size.height) / referenceSize.height, kPad, 0, 0, 1};
  }
  if (view - frontal >= static_cast<int>(TrainingViews().size())) return cv::Matx33d::eye();
  const SyntheticView& v = TrainingViews()[view - frontal];
  ViewParams p;
  p.tiltDeg = v.tiltDeg;
  p.tiltDirectionDeg = v.directionDeg;
  p.widthFraction = 0.8 * std::max(0.4, std::cos(v.tiltDeg * CV_PI / 180) + 0.2);
  return ViewHomography(referenceSize, kViewCanvas, p);
}

cv::Mat MakeReference(const cv::Mat& pageGrey) {
  double s = static_cast<double>(kReferenceSide) / std::max(pageGrey.cols, pageGrey.rows);
  cv::Mat ref;
  cv::resize(pageGrey, ref,
             cv::Size(std::max(1, static_cast<int>(std::lround(pageGrey.cols * s))),
                      std::max(1, static_cast<int>(std::lround(pageGrey.rows * s)))),
             0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  return ref;
}

PageFeatures ExtractPageFeatures(const std::string& name, const cv::Mat& pageGrey) {
  PageFeatures out;
  out.name = name;
  out.reference = MakeReference(pageGrey);
  out.descriptors.create(0, kDescriptorBytes, CV_8UC1);
  const cv::Mat& ref = out.reference;
  // Grey surround so keypoints near the edge get descriptors; a printed page
  // usually sits on something plainer than itself.
  cv::Scalar surround = cv::mean(ref);

  std::uint8_t view = 0;
  for (auto& f : kFrontal) {
    cv::Size size = FrontalSize(ref.size(), f.scale);
    cv::Mat small, canvas(size.height + 2 * kPad, size.width + 2 * kPad, CV_8UC1, surround);
    cv::resize(ref, small, size, 0, 0, cv::INTER_AREA);
    small.copyTo(canvas(cv::Rect(kPad, kPad, size.width, size.height)));
    auto orb = cv::ORB::create(f.features, 1.15f, 3, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orb->detectAndCompute(canvas, cv::noArray(), kps, desc);
    double sx = static_cast<double>(ref.cols) / size.width, sy = static_cast<double>(ref.rows) / size.height;
    cv::Matx33d toPage(sx, 0, -kPad * sx, 0, sy, -kPad * sy, 0, 0, 1);
    AppendFeatures(kps, desc, toPage, ref.size(), view, &out);
    ++view;
  }

  for (std::size_t i = 0; i < TrainingViews().size(); ++i) {
    cv::Matx33d h = TrainingViewHomography(ref.size(), view);
    cv::Mat canvas(kViewCanvas, CV_8UC1, surround);
    RenderPage(ref, h, canvas);
    auto orb = cv::ORB::create(kViewFeatures, 1.3f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orb->detectAndCompute(canvas, cv::noArray(), kps, desc);
    AppendFeatures(kps, desc, h.inv(), ref.size(), view, &out);
    ++view;
  }
  return out;
}

}  // namespace bookar::tracking
