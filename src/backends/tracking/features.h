#pragma once
// Feature extraction: the frame side (one ORB pass per camera frame) and the
// page side (the reference at several scales plus pre-warped oblique views,
// so a steep view still meets descriptors that look like it).
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "backends/tracking/tracker_data.h"

namespace bookar::tracking {

inline constexpr int kReferenceSide = 640;  // longest side of the stored reference

struct FrameFeatures {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
};

// One per thread: the detector object keeps scratch buffers.
class FrameFeatureExtractor {
 public:
  FrameFeatureExtractor();
  void Extract(const cv::Mat& grey, FrameFeatures* out);
  // Keypoints of one region of the frame, resampled by zoom (enlarged when
  // over 1), in frame pixels.
  void ExtractRegion(const cv::Mat& grey, cv::Rect region, double zoom, FrameFeatures* out);
  // Keypoints of the frame warped by toWarped into an image of the given
  // size, placed in frame pixels; their angles and descriptors are the
  // warped image's, their sizes only roughly the frame's.
  void ExtractWarped(const cv::Mat& grey, const cv::Matx33d& toWarped, cv::Size size, FrameFeatures* out);

 private:
  // Detects in image and maps the keypoints back by toFrame; scale is
  // image pixels per frame pixel.
  void DetectMapped(const cv::Mat& image, const cv::Matx33d& toFrame, double scale, FrameFeatures* out);

  cv::Ptr<cv::ORB> orb_, regionOrb_;
  cv::Mat region_;
};

// The views a page is learnt from: tilt and tilt direction, in degrees.
struct SyntheticView {
  double tiltDeg;
  double directionDeg;
};
const std::vector<SyntheticView>& TrainingViews();
// Training views come after the frontal scales: view numbers below this are frontal.
int FrontalViewCount();

// Reference pixels -> pixels of the image training view `view` was learnt
// from (the frontal scales first, then TrainingViews()); identity for a view
// the build does not make.
cv::Matx33d TrainingViewHomography(cv::Size referenceSize, int view);

// Resizes a grey page to the reference size (longest side kReferenceSide).
cv::Mat MakeReference(const cv::Mat& pageGrey);

// The reference as the tracker data stores it (JPEG, kReferenceJpegQuality):
// features are found on the very picture the recognizer will load.
cv::Mat StoredReference(const cv::Mat& reference);
// The stored picture's bytes: quality 92, less for a busy page whose
// picture would take more than kReferenceJpegBytes.
inline constexpr std::size_t kReferenceJpegBytes = 48 * 1024;
bool EncodeReference(const cv::Mat& reference, std::vector<std::uint8_t>* jpeg);

// Every training view of the page: keypoints in reference pixels, and the
// tracking points of its pyramid.
PageFeatures ExtractPageFeatures(const std::string& name, const cv::Mat& pageGrey);

// The reference and its halvings down to a side of about 48 pixels; level 0
// shares the reference's pixels.
std::vector<cv::Mat> ReferencePyramid(const cv::Mat& reference);
std::vector<cv::Size> ReferencePyramidSizes(cv::Size reference);
inline constexpr int kMaxTrackPoints = 100;  // per pyramid level
inline constexpr int kTrackPointBorder = 4;  // pixels a tracking point keeps from the level's edge
// The corners template alignment follows in one pyramid level, off its border.
std::vector<cv::Point2f> FindTrackPoints(const cv::Mat& level);

// Keeps one descriptor for each group of keypoints that lie within a few
// reference pixels of each other and look alike (within maxBits): the same
// point of the page found again in neighbouring training views. Returns how
// many were dropped.
std::size_t MergeRepeatedFeatures(PageFeatures* page, int maxBits);

// Keeps the maxKept features that synthetic camera views of the page
// (tilted, turned, near and far) match where they belong most often.
// Returns how many were dropped.
std::size_t SelectSeenFeatures(PageFeatures* page, std::size_t maxKept, unsigned seed);

}  // namespace bookar::tracking
