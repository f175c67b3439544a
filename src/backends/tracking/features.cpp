#include "backends/tracking/features.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/descriptor_index.h"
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

bool EncodeReference(const cv::Mat& reference, std::vector<std::uint8_t>* jpeg) {
  // A busy page makes a large picture: a lower quality leaves room for its features.
  for (int quality : {92, 85, 75}) {
    if (!cv::imencode(".jpg", reference, *jpeg, {cv::IMWRITE_JPEG_QUALITY, quality})) return false;
    if (jpeg->size() <= kReferenceJpegBytes) break;
  }
  return true;
}

cv::Mat StoredReference(const cv::Mat& reference) {
  std::vector<std::uint8_t> jpeg;
  if (!EncodeReference(reference, &jpeg)) return reference;
  return cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
}

std::size_t SelectSeenFeatures(PageFeatures* page, std::size_t maxKept, unsigned seed) {
  const std::size_t n = page->keypoints.size();
  if (n <= maxKept) return 0;
  // The page seen as the camera will see it: tilted up to 76 degrees in
  // every direction, from near and far, turned, on a plain textured ground.
  DescriptorIndex index;
  index.Build({page->descriptors});
  FrameFeatureExtractor extractor;
  FrameFeatures frame;
  std::vector<IndexMatch> found;
  std::vector<float> seen(n, 0);
  std::mt19937 rng(seed);
  const cv::Size frameSize(640, 480);
  const cv::Mat& ref = page->reference;
  constexpr int kViews = 40;
  for (int v = 0; v < kViews; ++v) {
    ViewParams p;
    p.tiltDeg = 76.0 * std::sqrt((v + 0.5) / kViews);  // more of the steep views, where features are scarce
    p.tiltDirectionDeg = std::uniform_real_distribution<double>(0, 360)(rng);
    p.rollDeg = std::uniform_real_distribution<double>(0, 360)(rng);
    p.widthFraction = std::uniform_real_distribution<double>(0.15, 0.75)(rng);
    const cv::Matx33d h = ViewHomography(ref.size(), frameSize, p);
    cv::Mat img(frameSize, CV_8UC1);
    // A generator of its own: the library's is per thread and carries over
    // from whatever ran on it before, which would make a build's features
    // depend on which pages its threads happened to take.
    cv::RNG(seed * 131u + v).fill(img, cv::RNG::NORMAL, 120, 30);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 2.5);
    RenderPage(ref, h, img);
    extractor.Extract(img, &frame);
    const double scale = std::sqrt(std::fabs(cv::determinant(cv::Mat(h))));
    for (int q = 0; q < frame.descriptors.rows; ++q) {
      index.SearchNearest(frame.descriptors.ptr(q), 64, 1, &found);
      if (found.empty() || found[0].distance > 64) continue;
      const PageKeypoint& k = page->keypoints[found[0].keypoint];
      // Counted only where it belongs: the match a homography would keep.
      const cv::Point2f at = Project(h, {k.x, k.y});
      const double tolerance = std::max(3.0, 0.15 * frame.keypoints[q].size);
      if (cv::norm(at - frame.keypoints[q].pt) > tolerance) continue;
      (void)scale;
      seen[found[0].keypoint] += 1.f - found[0].distance / 80.f;
    }
  }
  // The features met most often stay; among the never met, the first
  // (frontal, then the gentler views) fill what room is left.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return seen[a] > seen[b]; });
  std::vector<char> keep(n, 0);
  for (std::size_t i = 0; i < maxKept; ++i) keep[order[i]] = 1;
  std::vector<PageKeypoint> kps;
  cv::Mat desc(0, kDescriptorBytes, CV_8UC1);
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    kps.push_back(page->keypoints[i]);
    desc.push_back(page->descriptors.row(static_cast<int>(i)));
  }
  page->keypoints = std::move(kps);
  page->descriptors = desc;
  return n - maxKept;
}

std::vector<cv::Size> ReferencePyramidSizes(cv::Size reference) {
  constexpr int kSmallestLevel = 48;
  std::vector<cv::Size> sizes{reference};
  for (cv::Size s = reference; std::min(s.width, s.height) / 2 >= kSmallestLevel;)
    sizes.push_back(s = cv::Size((s.width + 1) / 2, (s.height + 1) / 2));  // as pyrDown halves
  return sizes;
}

std::vector<cv::Mat> ReferencePyramid(const cv::Mat& reference) {
  std::vector<cv::Mat> pyramid{reference};
  const std::vector<cv::Size> sizes = ReferencePyramidSizes(reference.size());
  for (std::size_t l = 1; l < sizes.size(); ++l) {
    cv::Mat down;
    cv::pyrDown(pyramid.back(), down, sizes[l]);
    pyramid.push_back(down);
  }
  return pyramid;
}

std::vector<cv::Point2f> FindTrackPoints(const cv::Mat& level) {
  std::vector<cv::Point2f> pts;
  double minDist = std::max(3.0, std::min(level.cols, level.rows) / 24.0);
  cv::goodFeaturesToTrack(level, pts, kMaxTrackPoints, 0.005, minDist, cv::noArray(), 5);
  // Keep points off the border, where the warp has no page around them.
  const float b = kTrackPointBorder;
  std::erase_if(pts, [&](const cv::Point2f& p) {
    return p.x < b || p.y < b || p.x > level.cols - 1 - b || p.y > level.rows - 1 - b;
  });
  return pts;
}

std::size_t MergeRepeatedFeatures(PageFeatures* page, int maxBits) {
  constexpr float kRadius = 3;  // reference pixels
  const int n = static_cast<int>(page->keypoints.size());
  if (n == 0) return 0;
  // Keypoints bucketed in cells of the radius: a point's neighbours lie in
  // its cell and the eight around it.
  const int cols = page->reference.cols / static_cast<int>(kRadius) + 2;
  const int rows = page->reference.rows / static_cast<int>(kRadius) + 2;
  auto cellOf = [&](const PageKeypoint& k) {
    const int cx = std::clamp(static_cast<int>(k.x / kRadius), 0, cols - 1);
    const int cy = std::clamp(static_cast<int>(k.y / kRadius), 0, rows - 1);
    return cy * cols + cx;
  };
  std::vector<int> start(static_cast<std::size_t>(cols) * rows + 1, 0), order(n);
  for (const PageKeypoint& k : page->keypoints) ++start[cellOf(k) + 1];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int i = 0; i < n; ++i) order[fill[cellOf(page->keypoints[i])]++] = i;
  auto forAlike = [&](int i, auto&& f) {
    const PageKeypoint& k = page->keypoints[i];
    const int cx = std::clamp(static_cast<int>(k.x / kRadius), 0, cols - 1);
    const int cy = std::clamp(static_cast<int>(k.y / kRadius), 0, rows - 1);
    for (int y = std::max(0, cy - 1); y <= std::min(rows - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(cols - 1, cx + 1); ++x)
        for (int at = start[y * cols + x]; at < start[y * cols + x + 1]; ++at) {
          const int j = order[at];
          const PageKeypoint& o = page->keypoints[j];
          if (j == i || std::hypot(o.x - k.x, o.y - k.y) > kRadius) continue;
          if (Hamming256(page->descriptors.ptr(i), page->descriptors.ptr(j)) <= maxBits) f(j);
        }
  };
  // Greedy cover: the keypoint most others look like first; each kept one
  // stands for the look-alikes around it.
  std::vector<int> alike(n, 0);
  for (int i = 0; i < n; ++i) forAlike(i, [&](int) { ++alike[i]; });
  std::vector<int> byAlike(n);
  for (int i = 0; i < n; ++i) byAlike[i] = i;
  std::stable_sort(byAlike.begin(), byAlike.end(), [&](int a, int b) { return alike[a] > alike[b]; });
  std::vector<char> state(n, 0);  // 0 open, 1 kept, 2 covered
  for (int i : byAlike) {
    if (state[i]) continue;
    state[i] = 1;
    forAlike(i, [&](int j) {
      if (!state[j]) state[j] = 2;
    });
  }
  std::vector<PageKeypoint> kps;
  cv::Mat desc(0, kDescriptorBytes, CV_8UC1);
  for (int i = 0; i < n; ++i) {
    if (state[i] != 1) continue;
    kps.push_back(page->keypoints[i]);
    desc.push_back(page->descriptors.row(i));
  }
  const std::size_t dropped = page->keypoints.size() - kps.size();
  page->keypoints = std::move(kps);
  page->descriptors = desc;
  return dropped;
}

PageFeatures ExtractPageFeatures(const std::string& name, const cv::Mat& pageGrey) {
  PageFeatures out;
  out.name = name;
  out.reference = StoredReference(MakeReference(pageGrey));
  for (const cv::Mat& level : ReferencePyramid(out.reference)) out.trackPoints.push_back(FindTrackPoints(level));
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
