// The two inner loops of a detection: the descriptor index's search (every
// frame keypoint, among all pages and then within a candidate page) and the
// homography fit (every candidate page, most of them wrong).
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "backends/tracking/descriptor_index.h"
#include "backends/tracking/geometry.h"

namespace bookar::tracking {
namespace {

// Descriptors as a book's are: clustered (many corners look alike), each a
// prototype with a few bits flipped.
cv::Mat NoisyCopies(const cv::Mat& prototypes, int rows, int flips, cv::RNG& rng) {
  cv::Mat out(rows, 32, CV_8UC1);
  for (int r = 0; r < rows; ++r) {
    prototypes.row(rng.uniform(0, prototypes.rows)).copyTo(out.row(r));
    for (int f = 0; f < flips; ++f) {
      const int bit = rng.uniform(0, 256);
      out.at<std::uint8_t>(r, bit / 8) ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  }
  return out;
}

struct Book {
  DescriptorIndex all;
  cv::Mat queries;
};

// pages x 7,000 descriptors, about what a page's training views give.
const Book& MakeBook(int pages) {
  static std::map<int, Book> made;
  auto [at, added] = made.try_emplace(pages);
  if (!added) return at->second;
  cv::RNG rng(11);
  cv::Mat prototypes(20 * pages + 2000, 32, CV_8UC1);
  rng.fill(prototypes, cv::RNG::UNIFORM, 0, 256);
  std::vector<cv::Mat> perPage;
  for (int p = 0; p < pages; ++p) perPage.push_back(NoisyCopies(prototypes, 7000, 24, rng));
  at->second.all.Build(perPage);
  at->second.queries = NoisyCopies(prototypes, 1600, 32, rng);
  return at->second;
}

// One frame's 1,600 queries among all pages, as the votes search them.
void BM_IndexSearchFrame(benchmark::State& state) {
  const Book& book = MakeBook(static_cast<int>(state.range(0)));
  const int checks = std::clamp<int>(static_cast<int>(book.all.Size() / 6000), 160, 1024);
  std::vector<IndexMatch> out;
  for (auto _ : state)
    for (int q = 0; q < book.queries.rows; ++q) {
      book.all.Search(book.queries.ptr(q), checks, 3, &out);
      benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_IndexSearchFrame)->Arg(24)->Arg(100)->Unit(benchmark::kMillisecond);

// The same queries within one candidate page, as a close match does.
void BM_PageSearchFrame(benchmark::State& state) {
  cv::RNG rng(12);
  cv::Mat prototypes(2000, 32, CV_8UC1);
  rng.fill(prototypes, cv::RNG::UNIFORM, 0, 256);
  DescriptorIndex page;
  page.Build({NoisyCopies(prototypes, 7000, 24, rng)});
  const cv::Mat queries = NoisyCopies(prototypes, 1600, 32, rng);
  std::vector<IndexMatch> out;
  for (auto _ : state)
    for (int q = 0; q < queries.rows; ++q) {
      page.SearchNearest(queries.ptr(q), 64, 4, &out);
      benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PageSearchFrame)->Unit(benchmark::kMillisecond);

// A candidate's matches, best ranked first: `good` right ones spread over
// the order (half of them at the top), the rest wrong. No right ones is
// the common case: a page that is not there.
void BM_HomographyFit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), good = static_cast<int>(state.range(1));
  const cv::Matx33d truth(0.8, 0.15, 40, -0.1, 0.9, 25, 0.0004, -0.0002, 1);
  cv::RNG rng(13);
  std::vector<cv::Point2f> src, dst;
  for (int i = 0; i < n; ++i) {
    const cv::Point2f p(rng.uniform(0.f, 640.f), rng.uniform(0.f, 640.f));
    const bool right = good > 0 && (i < good / 2 || rng.uniform(0, n) < good / 2);
    src.push_back(p);
    dst.push_back(right ? Project(truth, p) + cv::Point2f(rng.gaussian(0.7), rng.gaussian(0.7))
                        : cv::Point2f(rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)));
  }
  cv::Matx33d h;
  std::vector<unsigned char> inliers;
  for (auto _ : state) benchmark::DoNotOptimize(FindHomographyOrdered(src, dst, 4.0, 1000, 0.999, &h, &inliers));
}
BENCHMARK(BM_HomographyFit)->Args({60, 40})->Args({150, 30})->Args({300, 15})->Args({80, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bookar::tracking
