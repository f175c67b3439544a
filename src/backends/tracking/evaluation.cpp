/*
 * Measures page recognition and tracking against views whose true page corners are known, and
 * prints the result as a text report. RunEvaluation loads the pages, then takes its views from
 * seeded recipes or from a folder's views.txt and gives each to the recognizer once. Each outcome
 * is counted as a miss, a wrong page, a misplaced page or a correct one, and frames without a page
 * count false accepts. Short rendered sequences then run the tracker for its error and its jitter.
 * One page number indexes the images, the targets and the database alike, and the random draws are
 * seeded, so the order of draws is part of the result.
 */
#include "backends/tracking/evaluation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/builder.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/lookalike.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/page_tracker.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/synth.h"
#include "backends/tracking/tracker_data.h"
#include "platform/format.h"

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Formats in a stream of its own, so the fixed notation and precision do not stick to the report's
// stream, which also prints plain numbers.
std::string Fixed(double v, int digits) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(digits);
  s << v;
  return s.str();
}

// Takes a copy because it sorts. An even count gives the mean of the middle two, so {1, 2, 3, 10}
// gives 2.5; no values give NAN, which prints as such rather than failing.
double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Nearest rank, without interpolation. With 20 values and q = 0.95 the index is 0.95 * 19 + 0.5 =
// 18.55, cut to 18: the second largest.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

double Mean(const std::vector<double>& v) {
  if (v.empty()) return NAN;
  double s = 0;
  for (double x : v) s += x;
  return s / v.size();
}

// One test view: the frame and where the page's corners truly are.
struct View {
  std::string file;       // when read from or saved to a folder
  cv::Mat frame;          // grey
  int page = -1;          // -1: negative
  std::string group;      // "tilt", "size", "plain", "hand", "negative"
  // Tilt in degrees and page width as a share of the frame width. The report groups "tilt" views
  // by the first and "size" views by the second.
  double tilt = 0, width = 0;
  std::array<cv::Point2f, 4> corners{};  // page image corners in the frame
  double covered = 0;     // share of the page under a hand (generated "hand" views)
};

// The members run in parallel: page i is images[i], data.list.targets[i] and db->Pages()[i]. This
// holds because the database receives this one data set only and LoadPages adds exactly one image
// per target.
struct Pages {
  TrackerData data;
  std::vector<cv::Mat> images;  // BGR page images, as printed
  std::shared_ptr<PageDatabase> db;
  std::shared_ptr<const Lookalikes> lookalikes;
  std::vector<std::string> warnings;
};

// Degrees here, shares of the frame width below. The values also serve as map keys in the report,
// so a recipe must copy them unchanged for its views to land in one row.
const std::vector<double> kTilts = {0, 15, 30, 45, 55, 60, 65, 70, 75};
const std::vector<double> kSizes = {0.10, 0.15, 0.20, 0.30, 0.50, 0.70, 0.90};

// Makes each view from the seed and the view's salt alone, so views can be made one at a time and
// do not depend on those made before. It keeps a reference to the pages, which must outlive it.
class ViewMaker {
 public:
  ViewMaker(const Pages& pages, std::vector<cv::Mat> backgrounds, unsigned seed)
      : pages_(pages), backgrounds_(std::move(backgrounds)), seed_(seed) {}

  // "plain" and "hand" views of one salt are the same view, without and with
  // a hand and arm over the page (covering 15 to 33 % of it) and no other cover.
  View Positive(int page, const std::string& group, double tilt, double width, unsigned salt) {
    // A fresh generator per view. Everything below draws from it in a fixed order, so adding or
    // moving a draw changes the rest of the view for the same seed.
    std::mt19937 rng(seed_ * 2654435761u + salt);
    const cv::Mat& img = pages_.images[page];
    ViewParams p;
    p.tiltDeg = tilt;
    p.tiltDirectionDeg = std::uniform_real_distribution<double>(0, 360)(rng);
    p.rollDeg = std::uniform_real_distribution<double>(0, 360)(rng);
    p.widthFraction = width;
    // Keep the page's centre where the page fits, mostly.
    double slack = std::max(0.0, 0.5 - 0.5 * width) * 0.8;
    // At width 0.5 the slack is (0.5 - 0.25) * 0.8 = 0.2, so the centre lies between 0.3 and 0.7
    // across and, with the factor 0.6, between 0.38 and 0.62 down. From width 1 on the slack is 0
    // and the page stays centred. The braces fix the order of the two draws.
    p.centre = {0.5 + std::uniform_real_distribution<double>(-slack, slack)(rng),
                0.5 + std::uniform_real_distribution<double>(-slack * 0.6, slack * 0.6)(rng)};
    cv::Matx33d h = ViewHomography(img.size(), frame_, p);
    cv::Mat frame = MakeBackground(backgrounds_, frame_, rng);
    RenderPage(img, h, frame);
    View v;
    // Projected with the same homography that draws the page, so these corners are the truth the
    // detection is measured against.
    v.corners = ProjectCorners(h, img.size());
    Nuisance n = RandomNuisance(rng);
    if (group == "plain" || group == "hand") {
      n.occlusion = 0;
      // The hand has its own generator: its draws must not advance rng, which ApplyNuisance uses
      // next, or the "plain" and "hand" views of one salt would differ in more than the hand.
      std::mt19937 handRng(salt * 7919u + 13);
      const double share = std::uniform_real_distribution<double>(0.15, 0.33)(handRng);
      // Keeps the share DrawHand reports, which is what the report shows, not the share that was
      // asked for.
      if (group == "hand") v.covered = DrawHand(frame, v.corners, share, handRng);
    }
    ApplyNuisance(frame, n, v.corners, rng);
    cv::cvtColor(frame, v.frame, cv::COLOR_BGR2GRAY);
    v.page = page;
    v.group = group;
    v.tilt = tilt;
    v.width = width;
    return v;
  }

  View Negative(unsigned salt) {
    // Mixes the seed in another way than Positive does, so the two kinds of view do not simply
    // share their random streams.
    std::mt19937 rng(seed_ * 40503u + salt + 99991u);
    cv::Mat frame = MakeBackground(backgrounds_, frame_, rng);
    // A second picture pasted in at an angle, so there is a page-like quad with texture.
    if (!backgrounds_.empty()) {
      const cv::Mat& b = backgrounds_[rng() % backgrounds_.size()];
      ViewParams p;
      p.tiltDeg = std::uniform_real_distribution<double>(0, 60)(rng);
      p.tiltDirectionDeg = std::uniform_real_distribution<double>(0, 360)(rng);
      p.rollDeg = std::uniform_real_distribution<double>(0, 360)(rng);
      p.widthFraction = std::uniform_real_distribution<double>(0.3, 0.8)(rng);
      RenderPage(b.channels() == 3 ? b : b, ViewHomography(b.size(), frame_, p), frame);
    }
    std::array<cv::Point2f, 4> none{};
    Nuisance n = RandomNuisance(rng);
    // No page means no corners: the ones passed on are all zero, so the occlusion is turned off
    // first.
    n.occlusion = 0;
    ApplyNuisance(frame, n, none, rng);
    View v;
    cv::cvtColor(frame, v.frame, cv::COLOR_BGR2GRAY);
    // The page stays -1, which is how the evaluation tells a negative; the group name is only
    // printed.
    v.group = "negative";
    return v;
  }

 private:
  const Pages& pages_;
  std::vector<cv::Mat> backgrounds_;
  unsigned seed_;
  cv::Size frame_{640, 480};
};

// Fails only when the tracker data cannot be loaded. A page image that cannot be read is replaced,
// and look-alike warnings are kept for the report.
bool LoadPages(const EvalOptions& o, Pages* pages, std::string* error) {
  if (!LoadTrackerData(o.data, &pages->data, error)) return false;
  fs::path base = fs::path(pages->data.xmlPath).parent_path();
  for (std::size_t i = 0; i < pages->data.list.targets.size(); ++i) {
    auto& t = pages->data.list.targets[i];
    // Relative image paths count from the folder of the data set's .xml file, not from the working
    // directory.
    fs::path p = fs::path(t.image).is_absolute() ? fs::path(t.image) : base / t.image;
    cv::Mat img = cv::imread(p.string(), cv::IMREAD_COLOR);
    if (img.empty()) {
      // The stored reference stands in for a page image that moved away.
      cv::cvtColor(pages->data.pages[i].reference, img, cv::COLOR_GRAY2BGR);
    }
    pages->images.push_back(img);
  }
  pages->db = std::make_shared<PageDatabase>();
  pages->db->Add(pages->data);
  // Comes after Add, so that the index is built with the pages in place, and before the
  // look-alikes are loaded against the database.
  pages->db->BuildIndex();
  pages->lookalikes = std::make_shared<Lookalikes>(
      LoadLookalikes(*pages->db, {pages->data.xmlPath}, &pages->warnings));
  return true;
}

// Spearman's rank correlation, ties at their mean rank.
double RankCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
  // Ranks start at 0 and equal values share the mean of their places: {5, 7, 7, 9} gives 0, 1.5,
  // 1.5, 3. Sorting indices instead of values lets each rank go back to its value's position.
  auto ranks = [](const std::vector<double>& v) {
    std::vector<std::size_t> order(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    std::vector<double> r(v.size());
    for (std::size_t i = 0; i < order.size();) {
      std::size_t j = i;
      while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
      for (std::size_t k = i; k <= j; ++k) r[order[k]] = 0.5 * (i + j);
      i = j + 1;
    }
    return r;
  };
  const std::vector<double> rx = ranks(x), ry = ranks(y);
  const double mx = Mean(rx), my = Mean(ry);
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < rx.size(); ++i)
    sxy += (rx[i] - mx) * (ry[i] - my), sxx += (rx[i] - mx) * (rx[i] - mx), syy += (ry[i] - my) * (ry[i] - my);
  // When one side is all ties its variance is 0 and no correlation exists: NAN instead of a
  // division by zero.
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : NAN;
}

// views.txt: one view a line: file page group tilt width x0 y0 x1 y1 x2 y2 x3 y3
// (page "-" for a frame without a page; corners tl, tr, br, bl of the page image).
bool ReadViews(const std::string& dir, const Pages& pages, std::vector<View>* views, std::string* error) {
  fs::path list = fs::path(dir) / "views.txt";
  std::ifstream in(list);
  if (!in) {
    *error = Cat(list.string(), ": cannot open the list of views");
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in an error message is the
    // real line of the file.
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    View v;
    std::string page;
    // Fields are split at white space, so neither a file name nor a page name in the list can
    // contain a space.
    s >> v.file >> page >> v.group >> v.tilt >> v.width;
    for (auto& c : v.corners) s >> c.x >> c.y;
    // One test covers all the reads above, since a stream that has failed stays failed. Anything
    // after the last corner is ignored.
    if (!s) {
      *error = Cat(list.string(), ":", n, ": expected file, page, group, tilt, width and four corners");
      return false;
    }
    if (page != "-") {
      // Page names are looked up in the loaded data, so a list naming an unknown page stops the
      // run instead of counting as a miss.
      v.page = pages.db->Find(page);
      if (v.page < 0) {
        *error = Cat(list.string(), ":", n, ": page ", page, " is not in the tracker data");
        return false;
      }
    }
    v.frame = cv::imread((fs::path(dir) / v.file).string(), cv::IMREAD_GRAYSCALE);
    if (v.frame.empty()) {
      *error = Cat(list.string(), ":", n, ": cannot read ", v.file);
      return false;
    }
    views->push_back(std::move(v));
  }
  return true;
}

bool SaveView(const std::string& dir, View& v, int index, const Pages& pages, std::ofstream& list,
              std::string* error) {
  // Pads the index to five digits: 42 becomes view00042.png, and an index of six digits or more
  // gets no zeros.
  v.file = Cat("view", std::string(5 - std::min<std::size_t>(5, std::to_string(index).size()), '0'), index, ".png");
  if (!cv::imwrite((fs::path(dir) / v.file).string(), v.frame)) {
    *error = Cat(dir, ": cannot write ", v.file);
    return false;
  }
  // Same field order as ReadViews expects, so a saved folder can be evaluated again. PNG keeps the
  // frame exactly; the numbers go out at the stream's default six significant digits, so 123.45678
  // becomes 123.457.
  list << v.file << ' ' << (v.page < 0 ? std::string("-") : pages.db->Pages()[v.page].name) << ' ' << v.group
       << ' ' << v.tilt << ' ' << v.width;
  for (auto& c : v.corners) list << ' ' << c.x << ' ' << c.y;
  list << '\n';
  return true;
}

// Counts for one group of views. "correct" needs the right page with its corners in place;
// "errors" gets one corner error for each correct view, and stays empty in the cells used only for
// totals.
struct Cell {
  int total = 0, correct = 0;
  std::vector<double> errors;
};

}  // namespace

bool RunEvaluation(const EvalOptions& o, std::ostream& out, std::string* error) {
  // This setting is global to OpenCV and is still in force after the function returns.
  cv::setNumThreads(1);  // the figures are for one core
  Pages pages;
  if (!LoadPages(o, &pages, error)) return false;
  const int pageCount = static_cast<int>(pages.images.size());
  // Zero or less means every page. The limit applies to the pages that get views; the recognizer
  // still has to choose among all the pages loaded.
  int evalPages = o.evalPages > 0 ? std::min(o.evalPages, pageCount) : pageCount;

  std::vector<cv::Mat> backgrounds;
  for (auto& f : CollectImages(o.backgrounds)) {
    cv::Mat m = cv::imread(f, cv::IMREAD_COLOR);
    // Unreadable pictures and those under 64 pixels on their shorter side are passed over. It is
    // an error only if backgrounds were asked for and none is left.
    if (!m.empty() && std::min(m.cols, m.rows) >= 64) backgrounds.push_back(m);
  }
  if (!o.backgrounds.empty() && backgrounds.empty()) {
    *error = "no readable background pictures in the given --backgrounds";
    return false;
  }
  ViewMaker maker(pages, backgrounds, o.seed);

  // The views, made lazily so a big set does not sit in memory.
  struct ViewRecipe {
    int page;
    std::string group;
    double tilt, width;
    unsigned salt;
  };
  std::vector<ViewRecipe> recipes;
  std::vector<View> loaded;
  // Any other value is taken as a folder holding a views.txt.
  bool generated = o.views == "generated";
  if (generated) {
    std::vector<double> tilts = kTilts, sizes = kSizes;
    if (o.quick) tilts = {0, 45, 60, 70}, sizes = {0.15, 0.5};
    unsigned salt = 0;
    std::mt19937 rng(o.seed);
    for (int p = 0; p < evalPages; ++p) {
      // Each round gives a page 9 tilts, 7 sizes and 3 plain and hand pairs: 22 views, or 12 with
      // quick. Ten pages at one round make 220 views, and by default as many negatives again.
      for (int k = 0; k < o.perCell; ++k) {
        for (double t : tilts)
          recipes.push_back({p, "tilt", t, std::uniform_real_distribution<double>(0.25, 0.6)(rng), ++salt});
        for (double s : sizes)
          recipes.push_back({p, "size", std::uniform_real_distribution<double>(0, 30)(rng), s, ++salt});
        // A hand over the page, against the same view without it.
        for (double t : {0.0, 20.0, 40.0}) {
          const double w = std::uniform_real_distribution<double>(0.3, 0.6)(rng);
          // Raised once for the pair: the shared salt, tilt and width are what make the two views
          // comparable.
          ++salt;
          recipes.push_back({p, "plain", t, w, salt});
          recipes.push_back({p, "hand", t, w, salt});
        }
      }
    }
    int neg = o.negatives > 0 ? o.negatives : static_cast<int>(recipes.size());
    for (int i = 0; i < neg; ++i) recipes.push_back({-1, "negative", 0, 0, ++salt});
  } else {
    if (!ReadViews(o.views, pages, &loaded, error)) return false;
  }
  std::ofstream saveList;
  if (!o.save.empty()) {
    // A failure to create the folder is not tested here; it shows when views.txt cannot be opened
    // just below.
    std::error_code ec;
    fs::create_directories(o.save, ec);
    saveList.open(fs::path(o.save) / "views.txt");
    if (!saveList) {
      *error = Cat(o.save, ": cannot write views.txt");
      return false;
    }
    saveList << "# file page group tilt width tl.x tl.y tr.x tr.y br.x br.y bl.x bl.y\n";
  }

  Recognizer recognizer(pages.db, {}, pages.lookalikes);
  std::map<double, Cell> byTilt, bySize;
  Cell plain, hand, upTo45, upTo45Fair;  // Fair: pages the build did not warn about
  std::vector<double> coveredShares;
  // One cell for every loaded page; those without views keep a total of 0 and are skipped in the
  // report.
  std::vector<Cell> perPage(pageCount);
  std::vector<std::string> wrongLines;
  int negatives = 0, falseAccepts = 0, wrongPage = 0, misplaced = 0, positives = 0;
  std::vector<double> detectMs, acceptedNcc;
  std::size_t count = generated ? recipes.size() : loaded.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (o.progress) o.progress(static_cast<int>(i), static_cast<int>(count));
    View v;
    if (generated) {
      auto& s = recipes[i];
      v = s.page < 0 ? maker.Negative(s.salt) : maker.Positive(s.page, s.group, s.tilt, s.width, s.salt);
      if (saveList.is_open() && !SaveView(o.save, v, static_cast<int>(i), pages, saveList, error)) return false;
    } else {
      // Moved out so that a loaded frame is released once its view has been handled.
      v = std::move(loaded[i]);
    }
    Detection d;
    DetectionTrace trace;
    // The clock covers Detect alone, not making or saving the view. The trace is requested only
    // for showMisses, and is then filled within the timed call.
    auto t0 = Clock::now();
    bool found = recognizer.Detect(v.frame, &d, o.showMisses ? &trace : nullptr);
    detectMs.push_back(Ms(t0, Clock::now()));
    // Writes at once, so these lines come before the report. Without showMisses it does nothing.
    auto miss = [&](const std::string& what) {
      if (!o.showMisses) return;
      out << "miss " << i << " (" << v.group << ", tilt " << v.tilt << ", width " << Fixed(v.width, 2) << ", page "
          << (v.page < 0 ? std::string("-") : pages.db->Pages()[v.page].name) << "): " << what;
      // The votes may hold fewer entries than there are pages, so the page number is checked
      // first. The rank is one more than the number of pages with strictly more votes: among votes
      // 5, 9 and 7, the page with 7 ranks second.
      if (v.page >= 0 && v.page < static_cast<int>(trace.votes.size())) {
        const float mine = trace.votes[v.page];
        out << " (its votes " << Fixed(mine, 2) << ", rank "
            << 1 + std::count_if(trace.votes.begin(), trace.votes.end(), [&](float x) { return x > mine; }) << ")";
      }
      out << ";";
      for (auto& c : trace.candidates) {
        out << " [" << pages.db->Pages()[c.page].name << " votes " << c.votes << " matches " << c.matches
            << " inliers " << c.inliers << " ncc " << Fixed(c.ncc, 2) << " cells " << Fixed(c.support, 2);
        if (c.textured) out << " of " << c.textured << " at " << Fixed(c.cellNcc, 2) << " spread " << Fixed(c.spread, 2);
        out << " " << c.outcome << "]";
      }
      if (!trace.verdict.empty()) out << " " << trace.verdict;
      out << "\n";
    };
    if (v.page < 0) {
      ++negatives;
      falseAccepts += found;
      if (found) miss("false accept");
      // Negatives end here, so the cells and recall figures below count only views with a page.
      continue;
    }
    ++positives;
    // A group other than size, plain or hand falls to the tilt table, which matters for names read
    // from a views.txt. The reference stays valid while the map grows, as std::map does not move
    // its elements.
    Cell& cell = v.group == "size" ? bySize[v.width] : v.group == "plain" ? plain : v.group == "hand" ? hand : byTilt[v.tilt];
    ++cell.total;
    ++perPage[v.page].total;
    if (v.group == "hand") coveredShares.push_back(v.covered);
    const bool frontal = v.group == "tilt" && v.tilt <= 45;
    // A negative quality means no score; such a page is not taken as warned about and stays in the
    // fairer figure.
    const bool warned = pages.data.list.targets[v.page].quality >= 0 && pages.data.list.targets[v.page].quality < kLowQuality;
    upTo45.total += frontal;
    upTo45Fair.total += frontal && !warned;
    if (!found) {
      miss("not found");
      continue;
    }
    if (d.page != v.page) {
      ++wrongPage;
      wrongLines.push_back(Cat("  view ", i, " (", v.group, ", tilt ", v.tilt, ", width ", Fixed(v.width, 2), "): ",
                               pages.db->Pages()[v.page].name, " reported as ", pages.db->Pages()[d.page].name,
                               " (correlation ", Fixed(d.ncc, 2), ", ", d.inliers, " inliers)"));
      miss("wrong page");
      continue;
    }
    // The detection is in pixels of the stored reference, the true corners come from the page
    // image. A 1600 pixel image with a 640 pixel reference gives 2.5, and h is rescaled by it
    // before the corners are compared.
    double scale = static_cast<double>(pages.images[v.page].cols) / pages.db->Pages()[v.page].reference.cols;
    auto got = ProjectCorners(RescalePage(d.h, scale), pages.images[v.page].size());
    double err = CornerError(got, v.corners);
    // The right page with its corners far off is no success.
    double diag = cv::norm(v.corners[0] - v.corners[2]);
    // The limit grows with the page: a diagonal of 100 pixels allows the minimum of 5, one of 400
    // allows 12. A misplaced view is already in the totals, so it lowers recall like a miss.
    if (err > std::max(5.0, 0.03 * diag)) {
      ++misplaced;
      miss(Cat("misplaced by ", Fixed(err, 1), " px"));
      continue;
    }
    ++cell.correct;
    ++perPage[v.page].correct;
    upTo45.correct += frontal;
    upTo45Fair.correct += frontal && !warned;
    cell.errors.push_back(err);
    acceptedNcc.push_back(d.ncc);
  }

  if (o.progress) o.progress(static_cast<int>(count), static_cast<int>(count));

  // Tracking: a hand-held sequence per page, and a still view for jitter.
  std::vector<double> trackMs, trackErr, jitters;
  int trackFrames = 0, trackedFrames = 0;
  int trackPages = std::min(o.trackPages, evalPages);
  PageTracker tracker(pages.db);
  // With trackFrames at 0 the whole body is skipped, the still view for jitter included.
  for (int p = 0; p < trackPages && o.trackFrames > 0; ++p) {
    const cv::Mat& img = pages.images[p];
    double scale = static_cast<double>(img.cols) / pages.db->Pages()[p].reference.cols;
    std::mt19937 rng(o.seed * 31u + p);
    cv::Mat bg = MakeBackground(backgrounds, {640, 480}, rng);
    // One tracker serves every page, so it has to be stopped or it would carry the previous page's
    // pose into this sequence.
    tracker.Stop();
    for (int f = 0; f < o.trackFrames; ++f) {
      // Frame f is shown at f / 30 seconds, which matches the 1 / 30 second step given to Track.
      // The background stays fixed while the page moves over it.
      cv::Matx33d h = ViewHomography(img.size(), {640, 480}, HandHeldView(f / 30.0, o.seed + p));
      cv::Mat frame = bg.clone();
      RenderPage(img, h, frame);
      Nuisance n;
      n.noiseSigma = 3;
      auto truth = ProjectCorners(h, img.size());
      ApplyNuisance(frame, n, truth, rng);
      cv::Mat grey;
      cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
      ++trackFrames;
      if (tracker.Active()) {
        auto t0 = Clock::now();
        bool ok = tracker.Track(grey, 1.0 / 30);
        trackMs.push_back(Ms(t0, Clock::now()));
        // The frame counts as shown but not as tracked. Whether the next one tracks or detects
        // again depends on what Active() then says.
        if (!ok) continue;
      } else {
        Detection d;
        // Starting on another page would measure the wrong corners, so that detection is dropped
        // and the frame counts as lost.
        if (!recognizer.Detect(grey, &d) || d.page != p) continue;
        tracker.Start(d.page, d.h);
      }
      ++trackedFrames;
      auto got = ProjectCorners(RescalePage(tracker.SmoothedHomography(), scale), img.size());
      trackErr.push_back(CornerError(got, truth));
    }
    // Still page, fresh sensor noise every frame.
    ViewParams still;
    still.tiltDeg = 25;
    still.tiltDirectionDeg = 60.0 * p;
    still.widthFraction = 0.5;
    cv::Matx33d h = ViewHomography(img.size(), {640, 480}, still);
    // Rendered once and copied for each frame, so any movement of the reported corners comes from
    // the noise and not from the page.
    cv::Mat clean = bg.clone();
    RenderPage(img, h, clean);
    tracker.Stop();
    std::vector<std::array<cv::Point2f, 4>> seen;
    for (int f = 0; f < 75; ++f) {
      cv::Mat frame = clean.clone();
      Nuisance n;
      n.noiseSigma = 3;
      ApplyNuisance(frame, n, {}, rng);
      cv::Mat grey;
      cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
      if (tracker.Active()) {
        if (!tracker.Track(grey, 1.0 / 30)) continue;
      } else {
        Detection d;
        if (!recognizer.Detect(grey, &d) || d.page != p) continue;
        tracker.Start(d.page, d.h);
      }
      // The first 15 of the 75 frames are left out, so the start of smoothing does not count as
      // jitter. At most 60 remain, and a page with fewer than 30 gives no figure.
      if (f >= 15) seen.push_back(tracker.SmoothedCorners());
    }
    if (seen.size() >= 30) {
      // RMS distance of each corner from its mean position, in frame pixels.
      double sum = 0;
      // Measured from the mean position, not the true one, so a constant offset does not count. A
      // corner that swings 0.1 pixels to either side of its mean contributes 0.1.
      for (int c = 0; c < 4; ++c) {
        cv::Point2d mean(0, 0);
        for (auto& s : seen) mean += cv::Point2d(s[c]);
        mean *= 1.0 / seen.size();
        for (auto& s : seen) {
          cv::Point2d d = cv::Point2d(s[c]) - mean;
          sum += d.dot(d);
        }
      }
      jitters.push_back(std::sqrt(sum / (4.0 * seen.size())));
    }
  }

  // A group without views prints a dash, which also avoids dividing by zero.
  auto pct = [](int a, int b) { return b ? Fixed(100.0 * a / b, 1) + "%" : std::string("-"); };
  out << "tracker eval: " << pageCount << " pages in " << pages.data.xmlPath << ", views of " << evalPages
      << ", 640x480, one core\n";
  // A wrong page starts the wrong experiences: worse than a miss, so first.
  out << "wrong page: " << wrongPage << " of " << positives << " views\n";
  for (auto& line : wrongLines) out << line << "\n";
  for (auto& w : pages.warnings) out << "warning: " << w << "\n";
  out << "look-alike pairs known: " << (pages.lookalikes ? pages.lookalikes->Pairs() : 0) << "\n";
  out << "recall at 0-45 deg (page 25-60% of the frame width): " << upTo45.correct << "/" << upTo45.total << " "
      << pct(upTo45.correct, upTo45.total) << "; on the pages scored " << kLowQuality << " or more: "
      << upTo45Fair.correct << "/" << upTo45Fair.total << " " << pct(upTo45Fair.correct, upTo45Fair.total) << "\n";
  if (hand.total) {
    // Sorted so that the ends are the smallest and largest share. Each hand view adds one share,
    // so the list is not empty when hand.total is not 0.
    std::sort(coveredShares.begin(), coveredShares.end());
    out << "with a hand over the page (" << Fixed(100 * coveredShares.front(), 0) << "-"
        << Fixed(100 * coveredShares.back(), 0) << "% of it, median " << Fixed(100 * Median(coveredShares), 0)
        << "%; tilt 0-40 deg): " << hand.correct << "/" << hand.total << " " << pct(hand.correct, hand.total)
        << "; the same views without: " << plain.correct << "/" << plain.total << " " << pct(plain.correct, plain.total)
        << "\n";
  }
  // Does the build's quality score say which pages will be found?
  {
    std::vector<double> quality, recall;
    int views = 0;
    for (int p = 0; p < pageCount; ++p) {
      // Pages without views have no recall and those with a negative quality have no score;
      // neither can be ranked.
      if (!perPage[p].total || pages.data.list.targets[p].quality < 0) continue;
      quality.push_back(pages.data.list.targets[p].quality);
      recall.push_back(static_cast<double>(perPage[p].correct) / perPage[p].total);
      views += perPage[p].total;
    }
    // Too few pages say nothing about an order, so three are required. A result near 1 means that
    // pages with better scores are also found more often.
    if (quality.size() >= 3)
      out << "quality score against per-page recall: rank correlation " << Fixed(RankCorrelation(quality, recall), 2)
          << " over " << quality.size() << " pages (" << Fixed(static_cast<double>(views) / quality.size(), 0)
          << " views a page)\n";
    if (o.showMisses) {
      for (int p = 0; p < pageCount; ++p)
        if (perPage[p].total)
          out << "  page " << pages.db->Pages()[p].name << ": quality " << pages.data.list.targets[p].quality
              << ", recall " << perPage[p].correct << "/" << perPage[p].total << "\n";
    }
  }
  out << "recall by tilt (page 25-60% of the frame width, any rotation):\n";
  // The map is ordered by its key, so the rows run from the smallest tilt up, and the sizes below
  // do the same.
  for (auto& [t, c] : byTilt)
    out << "  tilt " << Fixed(t, 0) << " deg: " << c.correct << "/" << c.total << " " << pct(c.correct, c.total)
        << ", median corner error " << (c.errors.empty() ? "-" : Fixed(Median(c.errors), 2) + " px") << "\n";
  out << "recall by size (tilt 0-30 deg):\n";
  for (auto& [s, c] : bySize)
    out << "  width " << Fixed(100 * s, 0) << "%: " << c.correct << "/" << c.total << " " << pct(c.correct, c.total)
        << ", median corner error " << (c.errors.empty() ? "-" : Fixed(Median(c.errors), 2) + " px") << "\n";
  out << "right page misplaced: " << misplaced << " of " << positives << " views\n";
  out << "false accepts: " << falseAccepts << " of " << negatives << " frames without a page\n";
  if (!acceptedNcc.empty())
    out << "correlation of correct detections: p5 " << Fixed(Percentile(acceptedNcc, 0.05), 2) << ", median "
        << Fixed(Median(acceptedNcc), 2) << "\n";
  if (trackFrames)
    out << "tracking: " << trackedFrames << "/" << trackFrames << " hand-held frames " << pct(trackedFrames, trackFrames)
        << ", median corner error " << Fixed(Median(trackErr), 2) << " px\n";
  if (!jitters.empty())
    out << "jitter on a still page: " << Fixed(Mean(jitters), 3) << " px RMS (worst "
        << Fixed(*std::max_element(jitters.begin(), jitters.end()), 3) << ")\n";
  // These times cover every view, the frames without a page included.
  out << "time per detection: mean " << Fixed(Mean(detectMs), 1) << " ms, median " << Fixed(Median(detectMs), 1)
      << ", p95 " << Fixed(Percentile(detectMs, 0.95), 1) << "\n";
  if (!trackMs.empty())
    out << "time per tracking frame: mean " << Fixed(Mean(trackMs), 2) << " ms, median "
        << Fixed(Median(trackMs), 2) << ", p95 " << Fixed(Percentile(trackMs, 0.95), 2) << "\n";
  // True means that the evaluation ran to its end, however poor the figures are.
  return true;
}

}  // namespace bookar::tracking
