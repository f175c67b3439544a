#pragma once
// Building a book's tracker data from its page images, with a quality score
// per page that tells a content author, before printing, which pages the
// recognizer will struggle with.
#include <functional>
#include <string>
#include <vector>

#include "backends/tracking/lookalike.h"
#include "backends/tracking/tracker_data.h"

namespace bookar::tracking {

inline constexpr int kMergeBits = 64;
inline constexpr std::size_t kMaxPageBytes = 96 * 1024;

struct BuildInput {
  std::string name;                 // data set name; writes NAME.xml and NAME.dat
  std::string outputDir = ".";
  std::vector<std::string> images;  // page images; a page's name is its file's stem
  double widthM = 0.21;             // physical page width
  int threads = 0;                  // 0: every core
  bool score = true;
  // Keypoints of one page location whose descriptors are within this many
  // bits are stored once (MergeRepeatedFeatures); negative: all are kept.
  int mergeBits = kMergeBits;
  // Each page's share of the .dat, its picture included: the features
  // matched most often in synthetic views stay (SelectSeenFeatures).
  std::size_t maxPageBytes = kMaxPageBytes;  // 0: no limit
  // How far each stage is ("extracting features", "scoring pages"); called
  // from one thread at a time.
  std::function<void(const std::string& stage, int done, int total)> progress;
};

struct PageScore {
  int quality = 0;        // 0..100: the recall it predicts, in per cent
  double texture = 0;     // 0..1: how much there is to recognise, spread over the page
  double distinct = 0;    // 0..1: how unlike the other pages it is
  double repeated = 0;    // 0..1: share of its features with a twin elsewhere on the page
  double repeatable = 0;  // 0..1: recognised in synthetic views
  std::string weakest;    // why it may be missed, in words
};

struct BuildReport {
  std::string xmlPath, datPath, lookalikePath;
  std::vector<PageScore> scores;    // per page, in input order
  std::vector<LookalikePair> lookalikes;  // highest score first
};

inline constexpr int kLowQuality = 50;

// Writes the two files; progress lines go to `say`.
bool BuildTrackerData(const BuildInput& in, BuildReport* report, std::string* error,
                      const std::function<void(const std::string&)>& say = {});

}  // namespace bookar::tracking
