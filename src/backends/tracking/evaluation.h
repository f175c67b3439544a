#pragma once
// The evaluation harness behind `bookar tracker eval`: views of the pages with
// known corners (generated, or read from a folder), negative frames without
// any page, and the figures that say how well the recognizer does.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace bookar::tracking {

struct EvalOptions {
  std::string data;                      // tracker data (.xml or .dat)
  std::string views = "generated";       // "generated" or a folder with views.txt
  std::string save;                      // write the generated views here
  std::vector<std::string> backgrounds;  // pictures without pages, for clutter and negatives
  unsigned seed = 1;
  int evalPages = 0;                     // views of the first N pages only (0: all)
  // Views per page for each tilt and each size. With one (22 views a page)
  // a page's recall is too noisy to rank the pages by: two runs of other
  // seeds agree on their order by only 0.36 on the 100-page tuning book.
  int perCell = 3;
  int negatives = 0;                     // 0: as many as the positive views
  int trackFrames = 90;                  // frames of the hand-held sequence per page
  int trackPages = 6;                    // pages with a tracking sequence and a still view
  bool quick = false;                    // fewer cells, for a fast look
  bool showMisses = false;               // a line for every view that went wrong
  std::function<void(int done, int total)> progress;  // views recognised so far
};

// Prints the report; false (with *error) when the data or the views cannot be read.
bool RunEvaluation(const EvalOptions& options, std::ostream& out, std::string* error);

}  // namespace bookar::tracking
