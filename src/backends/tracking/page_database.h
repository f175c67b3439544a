#pragma once
// The pages the recognizer knows: every loaded data set's pages with their
// reference pyramids, tracking points and one descriptor index over all of them.
// Built on the main thread, then shared read-only with the detection worker.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "backends/tracking/descriptor_index.h"
#include "backends/tracking/tracker_data.h"

namespace bookar::tracking {

struct PageModel {
  std::string name;
  std::string id;
  double widthM = 0, heightM = 0;
  cv::Mat reference;                                 // grey, reference pixels
  std::vector<cv::Mat> pyramid;                      // level 0 is the reference
  std::vector<std::vector<cv::Point2f>> trackPoints; // per level, in that level's pixels
  std::vector<cv::Point2f> keypoints;                // reference pixels
  std::vector<float> keypointAngles;                 // degrees, as ORB measured them
  // In the pixels of the training view each keypoint was found in: its size,
  // and the offset from it to the page centre (where a similarity from that
  // view to the frame puts the centre).
  std::vector<float> keypointSizes;
  std::vector<cv::Point2f> centreOffsets;
  std::vector<std::uint8_t> keypointViews;  // the training view each keypoint was found in
  // Per training view, as keypoints name them: reference pixels -> that
  // view's pixels, and the page's farthest corner from its centre there.
  std::vector<cv::Matx33d> viewHomographies;
  std::vector<float> viewRadii;
  cv::Mat descriptors;
};

class PageDatabase {
 public:
  // Adds every page of a data set. Pages whose name is already known are
  // skipped (false, with the name in *duplicate).
  void Add(const TrackerData& data, std::vector<std::string>* duplicates = nullptr);
  void Add(PageFeatures&& page, const TargetInfo& target);
  void BuildIndex();

  const std::vector<PageModel>& Pages() const { return pages_; }
  const DescriptorIndex& Index() const { return index_; }
  const DescriptorIndex& PageIndex(int page) const { return pageIndex_[page]; }
  int Find(const std::string& name) const;

 private:
  std::vector<PageModel> pages_;
  DescriptorIndex index_;
  std::vector<DescriptorIndex> pageIndex_;  // one per page, for matching a candidate closely
};

}  // namespace bookar::tracking
