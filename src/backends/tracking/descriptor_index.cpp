#include "backends/tracking/descriptor_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace bookar::tracking {

namespace {
constexpr std::uint32_t kBranching = 16;
constexpr std::uint32_t kLeafSize = 48;
// A node splits into as many branches as give children of about this many
// descriptors (at most kBranching): sixteen branches of a small node leave
// leaves of a few descriptors each, and a search then spends its checks on
// walking the tree rather than on comparing descriptors.
constexpr std::uint32_t kMeanChild = 32;
}  // namespace

void DescriptorIndex::Build(const std::vector<cv::Mat>& pageDescriptors) {
  nodes_.clear();
  entries_.clear();
  descriptors_.clear();
  std::vector<std::uint8_t> src;
  std::vector<Entry> srcEntries;
  for (std::uint32_t p = 0; p < pageDescriptors.size(); ++p) {
    const cv::Mat& d = pageDescriptors[p];
    for (int r = 0; r < d.rows; ++r) {
      src.insert(src.end(), d.ptr(r), d.ptr(r) + 32);
      srcEntries.push_back({p, static_cast<std::uint32_t>(r)});
    }
  }
  auto n = static_cast<std::uint32_t>(srcEntries.size());
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  nodes_.push_back(Node{});
  // The descriptors move with their order as nodes split, so each split
  // reads them in sequence (reading them through the order missed the cache
  // on most of them); they end in leaf order.
  Split(0, order, 0, n, 1, src);
  descriptors_ = std::move(src);
  entries_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) entries_[i] = srcEntries[order[i]];
}

void DescriptorIndex::Split(std::uint32_t node, std::vector<std::uint32_t>& order,
                            std::uint32_t begin, std::uint32_t end, std::uint32_t seed,
                            std::vector<std::uint8_t>& work) {
  std::uint32_t n = end - begin;
  nodes_[node].begin = begin;
  nodes_[node].end = end;
  if (n <= kLeafSize) return;
  // Random members as centres (deterministic per node), then one assignment.
  // A small generator: seeding a Mersenne twister for every node was a
  // good part of building the index at load.
  std::uint64_t state = seed * 2654435761ull + n;
  auto rng = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
  };
  std::uint32_t k = std::min(kBranching, std::max<std::uint32_t>(2, n / kMeanChild));
  std::vector<std::uint8_t> centres;  // k x 32
  for (int tries = 0; centres.size() < k * 32 && tries < static_cast<int>(4 * k); ++tries) {
    const std::uint8_t* c = &work[(begin + rng() % n) * 32ull];
    bool dup = false;
    for (std::size_t o = 0; o < centres.size(); o += 32) dup |= Hamming256(&centres[o], c) == 0;
    if (!dup) centres.insert(centres.end(), c, c + 32);
  }
  if (centres.size() < 2 * 32) return;  // all alike: keep as one leaf
  k = static_cast<std::uint32_t>(centres.size() / 32);
  std::vector<std::uint8_t> label(n);
  std::vector<std::uint32_t> counts(k, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* d = &work[(begin + i) * 32ull];
    int best = 1 << 30;
    std::uint32_t bi = 0;
    for (std::uint32_t c = 0; c < k; ++c) {
      int dist = Hamming256(d, &centres[c * 32ull]);
      if (dist < best) best = dist, bi = c;
    }
    label[i] = static_cast<std::uint8_t>(bi);
    ++counts[bi];
  }
  // Stable partition of the range by label.
  std::vector<std::uint32_t> start(k + 1, 0), tmp(n);
  for (std::uint32_t c = 0; c < k; ++c) start[c + 1] = start[c] + counts[c];
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  std::vector<std::uint8_t> moved(n * 32ull);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t to = fill[label[i]]++;
    tmp[to] = order[begin + i];
    std::memcpy(&moved[to * 32ull], &work[(begin + i) * 32ull], 32);
  }
  std::copy(tmp.begin(), tmp.end(), order.begin() + begin);
  std::copy(moved.begin(), moved.end(), work.begin() + begin * 32ull);

  auto first = static_cast<std::uint32_t>(nodes_.size());
  nodes_[node].firstChild = first;
  nodes_[node].childCount = k;
  nodes_.resize(nodes_.size() + k);
  for (std::uint32_t c = 0; c < k; ++c)
    std::memcpy(nodes_[first + c].centre, &centres[c * 32ull], 32);
  for (std::uint32_t c = 0; c < k; ++c) {
    std::uint32_t b = begin + start[c], e = begin + start[c + 1];
    if (e - b == n) {  // no progress: a leaf, however large
      nodes_[first + c].begin = b;
      nodes_[first + c].end = e;
      continue;
    }
    Split(first + c, order, b, e, seed * 31 + c + 1, work);
  }
}

template <typename Offer>
void DescriptorIndex::Walk(const std::uint8_t* query, int checks, Offer&& offer) const {
  if (nodes_.empty() || entries_.empty()) return;
  // Branches passed by, queued by their centre's distance: a bucket per
  // distance (0 to 256 bits), each a list threaded through `queued`, so that
  // branches come out as from a heap, the nearest first and the lowest node
  // among equally near ones. A heap spent more time on its pushes than the
  // search on its descriptors; so did lists kept in node order, since a
  // search pushes a few hundred branches and takes out only a few: a push
  // now prepends, and taking one out looks through its bucket for the
  // lowest node.
  constexpr int kBuckets = 257;
  thread_local std::array<int, kBuckets> head;
  thread_local std::vector<std::pair<int, std::uint32_t>> queued;  // next in bucket, node
  head.fill(-1);
  queued.clear();
  int lowest = kBuckets;  // no bucket below this holds a branch
  auto push = [&](int d, std::uint32_t n) {
    queued.emplace_back(head[d], n);
    head[d] = static_cast<int>(queued.size()) - 1;
    lowest = std::min(lowest, d);
  };
  // The query's words, read once rather than at every comparison.
  std::uint64_t q[4];
  std::memcpy(q, query, 32);
  auto distance = [&q](const std::uint8_t* d) {
    std::uint64_t x[4];
    std::memcpy(x, d, 32);
    return __builtin_popcountll(q[0] ^ x[0]) + __builtin_popcountll(q[1] ^ x[1]) +
           __builtin_popcountll(q[2] ^ x[2]) + __builtin_popcountll(q[3] ^ x[3]);
  };
  int checked = 0;
  std::uint32_t node = 0;
  while (true) {
    // Descend to a leaf, queueing the siblings passed by.
    while (nodes_[node].childCount > 0) {
      const Node& nd = nodes_[node];
      int best = 1 << 30;
      std::uint32_t bi = nd.firstChild;
      for (std::uint32_t c = nd.firstChild; c < nd.firstChild + nd.childCount; ++c) {
        int d = distance(nodes_[c].centre);
        if (d < best) {
          if (best != (1 << 30)) push(best, bi);
          best = d;
          bi = c;
        } else {
          push(d, c);
        }
      }
      node = bi;
    }
    const Node& leaf = nodes_[node];
    for (std::uint32_t i = leaf.begin; i < leaf.end; ++i)
      offer(distance(&descriptors_[static_cast<std::size_t>(i) * 32]), i);
    checked += static_cast<int>(leaf.end - leaf.begin);
    if (checked >= checks) break;
    while (lowest < kBuckets && head[lowest] < 0) ++lowest;
    if (lowest == kBuckets) break;
    // The lowest node of the nearest bucket, unlinked.
    int at = head[lowest], before = -1, minAt = at, minBefore = -1;
    for (; at >= 0; before = at, at = queued[at].first)
      if (queued[at].second < queued[minAt].second) minAt = at, minBefore = before;
    node = queued[minAt].second;
    (minBefore < 0 ? head[lowest] : queued[minBefore].first) = queued[minAt].first;
  }
}

void DescriptorIndex::Search(const std::uint8_t* query, int checks, int maxResults,
                             std::vector<IndexMatch>* out) const {
  out->clear();
  // Once the list is full, a descriptor no nearer than its farthest changes
  // nothing (its page's entry, if listed, is nearer still): most checked
  // descriptors are turned away without reading their entry.
  int farthest = std::numeric_limits<int>::max();
  auto nearer = [](const IndexMatch& a, const IndexMatch& b) { return a.distance < b.distance; };
  Walk(query, checks, [&](int dist, std::uint32_t i) {
    if (dist >= farthest) return;
    const Entry& e = entries_[i];
    auto same = std::find_if(out->begin(), out->end(), [&](const IndexMatch& m) { return m.page == e.page; });
    if (same != out->end()) {
      if (dist >= same->distance) return;
      *same = {dist, e.page, e.keypoint};
    } else if (static_cast<int>(out->size()) < maxResults) {
      out->push_back({dist, e.page, e.keypoint});
    } else {
      *std::max_element(out->begin(), out->end(), nearer) = {dist, e.page, e.keypoint};
    }
    if (static_cast<int>(out->size()) == maxResults)
      farthest = std::max_element(out->begin(), out->end(), nearer)->distance;
  });
  std::sort(out->begin(), out->end(), nearer);
}

void DescriptorIndex::SearchNearest(const std::uint8_t* query, int checks, int k,
                                    std::vector<IndexMatch>* out) const {
  out->clear();
  Walk(query, checks, [&](int dist, std::uint32_t i) {
    if (static_cast<int>(out->size()) == k && dist >= out->back().distance) return;
    IndexMatch m{dist, entries_[i].page, entries_[i].keypoint};
    auto at = std::upper_bound(out->begin(), out->end(), m,
                               [](const IndexMatch& a, const IndexMatch& b) { return a.distance < b.distance; });
    out->insert(at, m);
    if (static_cast<int>(out->size()) > k) out->pop_back();
  });
}

}  // namespace bookar::tracking
