/*
 * Keeps which pages can be mistaken for one another, as a symmetric table of page indices in
 * memory and as tab-separated text beside each tracker XML. The text identifies pages by name and
 * the table by index, so loading derives the path from the XML path, parses the lines, looks both
 * names up in the database and adds the pair. The indices therefore belong to the database used
 * for loading. An unreadable or malformed file costs a warning and its own pairs, while the other
 * files still load.
 */
#include "backends/tracking/lookalike.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "backends/tracking/page_database.h"
#include "platform/format.h"

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {
// Partners returns a reference, so a page without an entry needs an empty list that outlives the
// call.
const std::vector<int> kNone;
constexpr std::uintmax_t kMaxFileSize = 16u << 20;
}  // namespace

// Add(2, 5) on an empty table makes six lists, then puts 5 in list 2 and 2 in list 5. Equal or
// negative indices are ignored.
void Lookalikes::Add(int a, int b) {
  if (a == b || a < 0 || b < 0) return;
  const std::size_t need = static_cast<std::size_t>(std::max(a, b)) + 1;
  if (partners_.size() < need) partners_.resize(need);
  for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}})
    if (std::find(partners_[x].begin(), partners_[x].end(), y) == partners_[x].end()) partners_[x].push_back(y);
}

// The reference may dangle after a later Add, which can reallocate the lists.
const std::vector<int>& Lookalikes::Partners(int page) const {
  return page >= 0 && page < static_cast<int>(partners_.size()) ? partners_[page] : kNone;
}

bool Lookalikes::Empty() const { return Pairs() == 0; }

// Add stores each pair in both directions and never twice, so half the entries is the pair count.
int Lookalikes::Pairs() const {
  std::size_t n = 0;
  for (auto& p : partners_) n += p.size();
  return static_cast<int>(n / 2);
}

std::string LookalikePath(const std::string& xmlPath) {
  return fs::path(xmlPath).replace_extension(".lookalikes").string();
}

bool WriteLookalikes(const std::string& path, const std::vector<LookalikePair>& pairs, std::string* error) {
  std::ostringstream text;
  text << "# pages the recognizer could take for one another: page, page, score (0 to 1)\n";
  for (auto& p : pairs) {
    if (p.a.find_first_of("\t\r\n") != std::string::npos || p.b.find_first_of("\t\r\n") != std::string::npos)
      continue;  // such a name cannot be written on one line; its pair is left out
    text << p.a << '\t' << p.b << '\t' << FormatNumber(std::round(p.score * 100) / 100) << '\n';
  }
  const std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename. Until that rename, an existing file at
    // path stays untouched.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush()) {
      *error = Cat(tmp, ": cannot write the look-alike pages");
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    *error = Cat(path, ": cannot write the look-alike pages (", ec.message(), ")");
    return false;
  }
  return true;
}

bool ReadLookalikes(const std::string& path, std::vector<LookalikePair>* pairs, std::string* error) {
  pairs->clear();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = Cat(path, ": ", fs::exists(path, ec) ? "not a regular file" : "missing");
    return false;
  }
  // If the size cannot be read, file_size returns the largest uintmax_t, so that case is refused
  // here too.
  if (fs::file_size(path, ec) > kMaxFileSize) {
    *error = Cat(path, ": larger than ", kMaxFileSize >> 20, " MiB");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = Cat(path, ": cannot open");
    return false;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    LookalikePair p;
    if (t2 != std::string::npos) {
      p.a = line.substr(0, t1);
      p.b = line.substr(t1 + 1, t2 - t1 - 1);
      const std::string score = line.substr(t2 + 1);
      char* end = nullptr;
      p.score = std::strtod(score.c_str(), &end);
      // The end check rejects trailing text such as "0.5x"; an empty score would pass it, hence
      // the separate test.
      if (end && *end == '\0' && !score.empty() && std::isfinite(p.score) && p.score >= 0 && p.score <= 1 &&
          !p.a.empty() && !p.b.empty()) {
        pairs->push_back(p);
        continue;
      }
    }
    *error = Cat(path, ":", n, ": expected two page names and a score from 0 to 1, separated by tabs");
    // One bad line discards the pairs already read, so callers never get a partial list.
    pairs->clear();
    return false;
  }
  return true;
}

Lookalikes LoadLookalikes(const PageDatabase& db, const std::vector<std::string>& xmlPaths,
                          std::vector<std::string>* warnings) {
  Lookalikes out(static_cast<int>(db.Pages().size()));
  for (auto& xml : xmlPaths) {
    const std::string path = LookalikePath(xml);
    std::vector<LookalikePair> pairs;
    std::string error;
    if (!ReadLookalikes(path, &pairs, &error)) {
      warnings->push_back(Cat("look-alike pages not checked: ", error,
                              " (rebuild the tracker data to write it; pages are still recognised)"));
      continue;
    }
    for (auto& p : pairs) {
      const int a = db.Find(p.a), b = db.Find(p.b);
      if (a < 0 || b < 0) {
        warnings->push_back(Cat(path, ": page ", a < 0 ? p.a : p.b, " is not in the tracker data; pair skipped"));
        continue;
      }
      out.Add(a, b);
    }
  }
  return out;
}

}  // namespace bookar::tracking
