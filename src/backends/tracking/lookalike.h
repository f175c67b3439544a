#pragma once
// Pages a recognizer could take for one another: a photo and a crop of it,
// two photos of one scene, the same layout. The build finds them and writes
// them beside the tracker data ("NAME.lookalikes"); the recognizer, told of
// a page's look-alikes, always tries them too when it finds the page, and
// accepts one only where the frame confirms the regions where the two differ.
#include <string>
#include <vector>

namespace bookar::tracking {

class PageDatabase;

struct LookalikePair {
  std::string a, b;  // page names
  double score = 0;  // 0..1: how much of one the other explains
};

// Partners by page index of one database.
class Lookalikes {
 public:
  Lookalikes() = default;
  explicit Lookalikes(int pages) : partners_(pages) {}
  void Add(int a, int b);
  const std::vector<int>& Partners(int page) const;
  bool Empty() const;
  int Pairs() const;

 private:
  std::vector<std::vector<int>> partners_;
};

// A pair is named when its score reaches this.
inline constexpr double kLookalikeScore = 0.25;

// NAME.lookalikes for NAME.xml.
std::string LookalikePath(const std::string& xmlPath);

// One pair a line: "a<TAB>b<TAB>score"; lines starting with '#' are comments.
bool WriteLookalikes(const std::string& path, const std::vector<LookalikePair>& pairs, std::string* error);
bool ReadLookalikes(const std::string& path, std::vector<LookalikePair>* pairs, std::string* error);

// The side files of the data sets read from these .xml files, mapped onto
// the database's pages. A missing or damaged file is a warning (in
// *warnings), never a failure: recognition only loses the pair checks.
Lookalikes LoadLookalikes(const PageDatabase& db, const std::vector<std::string>& xmlPaths,
                          std::vector<std::string>* warnings);

}  // namespace bookar::tracking
