/*
 * Turns loaded page data into the models the recognizer and tracker read, working out once per
 * page what would be slow per frame: the pyramid, tracking points, training-view homographies and
 * offsets to the page centre. A page's number is its position in pages_, and the indexes are built
 * from that same order. BuildIndex therefore has to run after the last Add, before PageIndex or
 * Index is used.
 */
#include "backends/tracking/page_database.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "backends/tracking/features.h"
#include "backends/tracking/geometry.h"

namespace bookar::tracking {

void PageDatabase::Add(const TrackerData& data, std::vector<std::string>* duplicates) {
  for (std::size_t i = 0; i < data.pages.size(); ++i) {
    if (Find(data.pages[i].name) >= 0) {
      if (duplicates) duplicates->push_back(data.pages[i].name);
      continue;
    }
    // The data set is const while the other Add moves the tracking points out of its page, so it
    // gets a copy.
    PageFeatures copy = data.pages[i];
    Add(std::move(copy), data.list.targets[i]);
  }
}

void PageDatabase::Add(PageFeatures&& page, const TargetInfo& target) {
  PageModel m;
  m.name = target.name;
  m.id = target.id;
  m.widthM = target.width;
  // Without a height the reference's aspect gives it: 0.2 wide with 1000 x 1500 pixels becomes
  // 0.3.
  m.heightM = target.height > 0 ? target.height
                                : target.width * page.reference.rows / std::max(1, page.reference.cols);
  m.reference = page.reference;
  m.pyramid = ReferencePyramid(m.reference);
  // Stored with the data (finding them is most of a page's load time).
  if (page.trackPoints.size() == m.pyramid.size()) {
    m.trackPoints = std::move(page.trackPoints);
  } else {
    for (auto& level : m.pyramid) m.trackPoints.push_back(FindTrackPoints(level));
  }
  m.keypoints.reserve(page.keypoints.size());
  const cv::Point2f centre(m.reference.cols / 2.f, m.reference.rows / 2.f);
  for (auto& k : page.keypoints) {
    m.keypoints.emplace_back(k.x, k.y);
    m.keypointAngles.push_back(k.angle);
    // CastVote divides by this size, so it is kept at 1 or more.
    m.keypointSizes.push_back(std::max(1.f, k.size));
    m.keypointViews.push_back(k.view);
    // Views are filled in without gaps, so that k.view can index them: a first keypoint of view 3
    // appends views 0 to 3.
    while (m.viewHomographies.size() <= k.view) {
      const cv::Matx33d& h = m.viewHomographies.emplace_back(
          TrainingViewHomography(m.reference.size(), static_cast<int>(m.viewHomographies.size())));
      const cv::Point2f c = Project(h, centre);
      float r = 0;
      for (const cv::Point2f& corner : ProjectCorners(h, m.reference.size()))
        r = std::max(r, static_cast<float>(cv::norm(corner - c)));
      m.viewRadii.push_back(r);
    }
    const cv::Matx33d& h = m.viewHomographies[k.view];
    m.centreOffsets.push_back(Project(h, centre) - Project(h, m.keypoints.back()));
  }
  m.descriptors = page.descriptors;
  pages_.push_back(std::move(m));
}

void PageDatabase::BuildIndex() {
  std::vector<cv::Mat> d;
  d.reserve(pages_.size());
  for (auto& p : pages_) d.push_back(p.descriptors);
  index_.Build(d);
  pageIndex_.assign(pages_.size(), DescriptorIndex{});
  for (std::size_t i = 0; i < pages_.size(); ++i) pageIndex_[i].Build({pages_[i].descriptors});
}

int PageDatabase::Find(const std::string& name) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace bookar::tracking
