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

struct BuildInput {
  std::string name;                 // data set name; writes NAME.xml and NAME.dat
  std::string outputDir = ".";
  std::vector<std::string> images;  // page images; a page's name is its file's stem
  double widthM = 0.21;             // physical page width
  int threads = 0;                  // 0: every core
  bool score = true;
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
