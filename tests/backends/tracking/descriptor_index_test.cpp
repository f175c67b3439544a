// The index of page descriptors: a descriptor seen again with a few bits
// changed is found on its page, results come as the callers read them, and
// degenerate sets (all alike, tiny) do not break the tree.
#include <cstring>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "backends/tracking/descriptor_index.h"

namespace bookar::tracking {
namespace {

cv::Mat RandomDescriptors(int rows, std::mt19937& rng) {
  cv::Mat m(rows, 32, CV_8UC1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 32; ++c) m.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>(rng());
  return m;
}

TEST(DescriptorIndex, FindsANoisyCopyOnItsPage) {
  std::mt19937 rng(3);
  std::vector<cv::Mat> pages;
  for (int p = 0; p < 3; ++p) pages.push_back(RandomDescriptors(3000, rng));
  DescriptorIndex index;
  index.Build(pages);
  ASSERT_EQ(index.Size(), 9000u);

  // Random descriptors have no clusters, the hardest case for the tree: the
  // copy's branch is often not the nearest one, and only the checks spent on
  // the next branches reach it. One leaf finds about 40 % of the copies.
  const int trials = 200;
  int found = 0, foundWide = 0;
  std::vector<IndexMatch> out;
  for (int t = 0; t < trials; ++t) {
    const std::uint32_t page = rng() % 3, row = rng() % 3000;
    std::uint8_t q[32];
    std::memcpy(q, pages[page].ptr(static_cast<int>(row)), 32);
    for (int b = 0; b < 8; ++b) q[rng() % 32] ^= static_cast<std::uint8_t>(1u << (rng() % 8));

    index.Search(q, 600, 3, &out);
    foundWide += !out.empty() && out[0].page == page && out[0].keypoint == row;
    index.Search(q, 160, 3, &out);
    ASSERT_LE(out.size(), 3u);
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(seen.insert(out[i].page).second) << "one result per page";
      if (i > 0) {
        EXPECT_LE(out[i - 1].distance, out[i].distance);
      }
      EXPECT_EQ(out[i].distance, Hamming256(q, pages[out[i].page].ptr(static_cast<int>(out[i].keypoint))));
    }
    if (!out.empty() && out[0].page == page && out[0].keypoint == row) ++found;

    index.SearchNearest(q, 160, 4, &out);
    ASSERT_LE(out.size(), 4u);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i - 1].distance, out[i].distance);
  }
  EXPECT_GE(found, trials * 65 / 100);
  EXPECT_GE(foundWide, trials * 9 / 10);
}

TEST(DescriptorIndex, AllAlikeAndTinySets) {
  std::mt19937 rng(4);
  cv::Mat same(500, 32, CV_8UC1, cv::Scalar(0x5a));
  cv::Mat tiny = RandomDescriptors(3, rng);
  DescriptorIndex index;
  index.Build({same, tiny, cv::Mat(0, 32, CV_8UC1)});
  std::vector<IndexMatch> out;
  index.Search(same.ptr(0), 160, 3, &out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].page, 0u);
  EXPECT_EQ(out[0].distance, 0);
  index.Search(tiny.ptr(2), 160, 3, &out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].page, 1u);
  EXPECT_EQ(out[0].keypoint, 2u);

  DescriptorIndex empty;
  empty.Build({});
  empty.Search(tiny.ptr(0), 160, 3, &out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace bookar::tracking
