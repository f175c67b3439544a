#pragma once
// An index over the binary descriptors of every page: a tree of descriptor
// clusters searched best-bin-first, with each leaf's descriptors stored
// contiguously so a search reads memory in runs. The cost of a query depends
// on how many descriptors it checks, not on how many pages there are.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace bookar::tracking {

inline int Hamming256(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t x[4], y[4];
  __builtin_memcpy(x, a, 32);
  __builtin_memcpy(y, b, 32);
  return __builtin_popcountll(x[0] ^ y[0]) + __builtin_popcountll(x[1] ^ y[1]) +
         __builtin_popcountll(x[2] ^ y[2]) + __builtin_popcountll(x[3] ^ y[3]);
}

struct IndexMatch {
  int distance;
  std::uint32_t page;
  std::uint32_t keypoint;
};

class DescriptorIndex {
 public:
  // pageDescriptors[i] holds page i's descriptors (n x 32, CV_8UC1).
  void Build(const std::vector<cv::Mat>& pageDescriptors);
  std::size_t Size() const { return entries_.size(); }

  // The nearest descriptors found while checking about `checks` of them, at
  // most one per page, nearest first, at most maxResults.
  void Search(const std::uint8_t* query, int checks, int maxResults,
              std::vector<IndexMatch>* out) const;
  // The k nearest descriptors found, from any pages, nearest first.
  void SearchNearest(const std::uint8_t* query, int checks, int k, std::vector<IndexMatch>* out) const;

 private:
  struct Node {
    std::uint8_t centre[32];
    std::uint32_t begin = 0, end = 0;        // leaf range in descriptors_
    std::uint32_t firstChild = 0, childCount = 0;
  };
  struct Entry {
    std::uint32_t page, keypoint;
  };
  template <typename Offer>
  void Walk(const std::uint8_t* query, int checks, Offer&& offer) const;
  void Split(std::uint32_t node, std::vector<std::uint32_t>& order, std::uint32_t begin,
             std::uint32_t end, std::uint32_t seed, std::vector<std::uint8_t>& work);

  std::vector<Node> nodes_;
  std::vector<std::uint8_t> descriptors_;  // Size() x 32, in leaf order
  std::vector<Entry> entries_;
};

}  // namespace bookar::tracking
