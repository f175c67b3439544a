#include "backends/tracking/builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>
#include <mutex>
#include <random>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/descriptor_index.h"
#include "backends/tracking/features.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/synth.h"
#include "platform/format.h"

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {

template <typename F>
void ParallelFor(int n, int threads, F&& f) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min(threads, n);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next++) < n;) f(i);
  };
  if (threads <= 1) return work();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
}

double Texture(const PageFeatures& p) {
  // Frontal keypoints at full scale (view 0), their number and how they cover an 8x8 grid.
  int count = 0;
  bool cell[8][8] = {};
  for (auto& k : p.keypoints) {
    if (k.view != 0) continue;
    ++count;
    int cx = std::clamp(static_cast<int>(k.x * 8 / p.reference.cols), 0, 7);
    int cy = std::clamp(static_cast<int>(k.y * 8 / p.reference.rows), 0, 7);
    cell[cy][cx] = true;
  }
  int covered = 0;
  for (auto& row : cell)
    for (bool c : row) covered += c;
  return std::min(1.0, count / 400.0) * (covered / 64.0);
}

// Other pages a descriptor may have twins on for them to count as shared.
constexpr std::size_t kTwinPages = 3;

// Share of a page's descriptors whose nearest descriptor in the other pages
// is far: the part of the page that cannot be mistaken for another. *shared
// gets, per other page, the share of them that have a near twin there.
double Distinctiveness(const PageDatabase& db, int page, std::map<int, double>* shared) {
  const PageModel& p = db.Pages()[page];
  std::vector<IndexMatch> found;
  int total = 0, distinct = 0;
  std::map<int, int> twins;
  std::vector<int> seen;
  for (int r = 0; r < p.descriptors.rows; r += 3) {
    db.Index().Search(p.descriptors.ptr(r), 64, kTwinPages + 2, &found);
    ++total;
    seen.clear();
    bool twinAmongNearest = false;  // among the three nearest pages, as the score has always counted
    for (std::size_t i = 0; i < found.size(); ++i) {
      const int other = static_cast<int>(found[i].page);
      if (other == page || found[i].distance >= 40) continue;
      seen.push_back(other);
      twinAmongNearest |= i < 3;
    }
    distinct += !twinAmongNearest;
    // Twins on a few other pages only: what those pages share and the rest
    // do not (the same words in the same font are on many pages). A photo
    // on three or four pages pairs each with each; counting only twins on
    // one other page missed them all.
    if (seen.size() <= kTwinPages)
      for (int other : seen) ++twins[other];
  }
  for (auto& [other, n] : twins) (*shared)[other] = static_cast<double>(n) / std::max(1, total);
  return total ? static_cast<double>(distinct) / total : 0;
}

// Share of a page's descriptors with a near twin at another place of the
// same page: bricks, tiles, a grid of the same icon. The ratio test turns
// such matches away, so a page made of them is hard to place.
double Repetition(const PageDatabase& db, int page) {
  const PageModel& p = db.Pages()[page];
  std::vector<IndexMatch> found;
  int total = 0, repeated = 0;
  for (int r = 0; r < p.descriptors.rows; r += 3) {
    db.PageIndex(page).SearchNearest(p.descriptors.ptr(r), 64, 4, &found);
    ++total;
    for (auto& m : found) {
      const cv::Point2f d = p.keypoints[m.keypoint] - p.keypoints[r];
      if (d.dot(d) > 64 && m.distance < 40) {
        ++repeated;
        break;
      }
    }
  }
  return total ? static_cast<double>(repeated) / total : 0;
}

// Recognised in synthetic views: tilted, small, rotated, noisy, partly
// under a hand. *rivals gets, per other page the recognizer tried, the
// largest share of this page's confirmed area that it confirmed too (1 when
// it was reported instead, or tied).
double Repeatability(Recognizer& rec, const PageDatabase& db, int page, const cv::Mat& pageGrey,
                     std::map<int, double>* rivals) {
  struct V {
    double tilt, dir, roll, width, hand;
  };
  // Spread like the views a camera gets and the evaluation makes: tilts to
  // 75 degrees, pages from a tenth of the frame, a hand over a few.
  static const V views[] = {{0, 0, 10, 0.5, 0},       {30, 40, 100, 0.45, 0},  {45, 200, 200, 0.4, 0},
                            {55, 300, 30, 0.5, 0},    {60, 120, 270, 0.55, 0}, {0, 0, 60, 0.22, 0},
                            {68, 30, 150, 0.6, 0},    {35, 250, 320, 0.3, 0},  {15, 80, 20, 0.45, 0.25},
                            {40, 160, 230, 0.35, 0.2}, {10, 300, 130, 0.15, 0}, {72, 210, 80, 0.55, 0},
                            {20, 100, 300, 0.11, 0},  {65, 330, 250, 0.4, 0},  {75, 60, 170, 0.5, 0},
                            {25, 20, 40, 0.18, 0}};
  std::mt19937 rng(static_cast<unsigned>(page) * 7919u + 17);
  // Its own noise generator, so a page's score and look-alikes do not
  // depend on what its thread did before (the library's is per thread).
  cv::RNG noisy(static_cast<std::uint64_t>(page) * 7919u + 17);
  cv::Size frame(640, 480);
  double ok = 0;
  for (auto& v : views) {
    ViewParams p;
    p.tiltDeg = v.tilt;
    p.tiltDirectionDeg = v.dir;
    p.rollDeg = v.roll;
    p.widthFraction = v.width;
    cv::Matx33d h = ViewHomography(pageGrey.size(), frame, p);
    cv::Mat img(frame, CV_8UC1, cv::Scalar(110));
    noisy.fill(img, cv::RNG::NORMAL, 110, 25);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 3);
    RenderPage(pageGrey, h, img);
    if (v.hand > 0) DrawHand(img, ProjectCorners(h, pageGrey.size()), v.hand, rng);
    cv::Mat noise(frame, CV_16SC1);
    noisy.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::Mat s;
    img.convertTo(s, CV_16S);
    s += noise;
    s.convertTo(img, CV_8U);
    Detection d;
    DetectionTrace trace;
    const bool found = rec.Detect(img, &d, &trace);
    int own = 0;
    for (auto& c : trace.candidates)
      if (c.page == page) own = c.evidence;
    // A rival counts when it passed on its own: a page it was taken for, or
    // tied with, is a look-alike outright. (Pages that only share the
    // layout's text lines also confirm a few common cells, but never pass.)
    for (auto& c : trace.candidates) {
      if (c.page == page || c.evidence <= 0 || std::string_view(c.outcome).rfind("passed", 0) != 0) continue;
      const bool lost = (found && d.page == c.page) || (!found && !trace.verdict.empty());
      double& r = (*rivals)[c.page];
      r = std::max(r, lost ? 1.0 : own > 0 ? static_cast<double>(c.shared) / own : 0.0);
    }
    if (!found || d.page != page) continue;
    // Right page in the right place.
    double ref = static_cast<double>(pageGrey.cols) / db.Pages()[page].reference.cols;
    auto truth = ProjectCorners(h, pageGrey.size());
    auto got = ProjectCorners(RescalePage(d.h, ref), pageGrey.size());
    // Found with room to spare counts fully; barely found, half: a page
    // found in every view can still be near the edge in print.
    if (CornerError(truth, got) < 5) ok += 0.5 + 0.5 * std::clamp((d.inliers - 10) / 50.0, 0.0, 1.0);
  }
  return ok / std::size(views);
}

// Corners of flat shapes and grids look alike in any picture: a chessboard
// on the table would vote for whichever page has the most of them. These
// descriptors are learnt from drawings of such shapes and left out.
const DescriptorIndex& GenericIndex() {
  static const DescriptorIndex index = [] {
    std::mt19937 rng(12345);
    FrameFeatureExtractor ex;
    cv::Mat all(0, kDescriptorBytes, CV_8UC1);
    for (int i = 0; i < 24; ++i) {
      cv::Mat img(480, 640, CV_8UC1, cv::Scalar(static_cast<int>(rng() % 256)));
      if (i % 3 == 0) {  // a chessboard
        int sq = 20 + static_cast<int>(rng() % 40);
        for (int y = 0; y < img.rows; y += sq)
          for (int x = 0; x < img.cols; x += sq)
            if (((x + y) / sq) % 2) cv::rectangle(img, cv::Rect(x, y, sq, sq), cv::Scalar(static_cast<int>(rng() % 80)), cv::FILLED);
      } else {  // flat shapes
        for (int k = 0; k < 25; ++k) {
          cv::Scalar c(static_cast<int>(rng() % 256));
          cv::Point p(static_cast<int>(rng() % 640), static_cast<int>(rng() % 480));
          int r = 10 + static_cast<int>(rng() % 60);
          switch (rng() % 3) {
            case 0: cv::circle(img, p, r, c, cv::FILLED, cv::LINE_AA); break;
            case 1: cv::rectangle(img, cv::Rect(p.x - r, p.y - r / 2, 2 * r, r), c, cv::FILLED); break;
            default: {
              std::vector<cv::Point> tri{p, p + cv::Point(r, static_cast<int>(rng() % (2 * r)) - r),
                                         p + cv::Point(static_cast<int>(rng() % (2 * r)) - r, r)};
              cv::fillConvexPoly(img, tri, c, cv::LINE_AA);
            }
          }
        }
      }
      // Seen at an angle, turned and a little soft, as a camera would.
      ViewParams v;
      v.tiltDeg = (i % 4) * 20;
      v.tiltDirectionDeg = static_cast<double>(rng() % 360);
      v.rollDeg = static_cast<double>(rng() % 360);
      v.widthFraction = 1.3;
      cv::Mat seen(480, 640, CV_8UC1, cv::Scalar(128));
      RenderPage(img, ViewHomography(img.size(), seen.size(), v), seen);
      cv::GaussianBlur(seen, seen, cv::Size(0, 0), 0.8);
      FrameFeatures f;
      ex.Extract(seen, &f);
      all.push_back(f.descriptors);
    }
    DescriptorIndex idx;
    idx.Build({all});
    return idx;
  }();
  return index;
}

// Drops the page descriptors that are generic corners. Returns how many.
// (Descriptors a page shares with another, such as the same word in the same
// font, are kept: the ratio tests at recognition time already discount them,
// and they still help to place the page once it is known.)
std::size_t DropGenericFeatures(std::vector<PageFeatures>& pages, int threads) {
  constexpr int kGeneric = 40;
  const DescriptorIndex& generic = GenericIndex();
  std::vector<std::vector<char>> keep(pages.size());
  ParallelFor(static_cast<int>(pages.size()), threads, [&](int i) {
    std::vector<IndexMatch> found;
    keep[i].assign(pages[i].descriptors.rows, 1);
    for (int r = 0; r < pages[i].descriptors.rows; ++r) {
      generic.SearchNearest(pages[i].descriptors.ptr(r), 64, 1, &found);
      if (!found.empty() && found[0].distance <= kGeneric) keep[i][r] = 0;
    }
  });
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PageFeatures& p = pages[i];
    std::vector<PageKeypoint> kps;
    cv::Mat desc(0, kDescriptorBytes, CV_8UC1);
    for (int r = 0; r < p.descriptors.rows; ++r) {
      if (!keep[i][r]) {
        ++dropped;
        continue;
      }
      kps.push_back(p.keypoints[r]);
      desc.push_back(p.descriptors.row(r));
    }
    p.keypoints = std::move(kps);
    p.descriptors = desc;
  }
  return dropped;
}

// A pair is as confusable as the larger of what the recognizer confirmed of
// one in views of the other and the share of features one has twins of in
// the other. Each page keeps its strongest few pairs: the recognizer tries
// all of them whenever it finds the page.
std::vector<LookalikePair> FindPairs(const TargetList& list, const std::vector<std::map<int, double>>& twins,
                                     const std::vector<std::map<int, double>>& rivals) {
  constexpr std::size_t kMostPairs = 4;
  const int n = static_cast<int>(list.targets.size());
  std::map<std::pair<int, int>, double> score;
  for (int i = 0; i < n; ++i) {
    for (const auto* m : {&twins[i], &rivals[i]})
      for (auto& [j, v] : *m) {
        double& s = score[{std::min(i, j), std::max(i, j)}];
        s = std::max(s, std::min(1.0, v));
      }
  }
  std::vector<std::pair<double, std::pair<int, int>>> ranked;
  for (auto& [pair, s] : score)
    if (s >= kLookalikeScore) ranked.push_back({s, pair});
  std::sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<std::size_t> count(n, 0);
  std::vector<LookalikePair> out;
  for (auto& [s, pair] : ranked) {
    if (count[pair.first] >= kMostPairs || count[pair.second] >= kMostPairs) continue;
    ++count[pair.first], ++count[pair.second];
    out.push_back({list.targets[pair.first].name, list.targets[pair.second].name, s});
  }
  return out;
}

// The recall a page's score predicts, in per cent: mostly the share of the
// synthetic views it was found in, which look like the evaluation's, with
// texture and distinctiveness to tell apart pages found in all of them.
int PredictedRecall(const PageScore& s) {
  return static_cast<int>(std::lround(100 * (0.7 * s.repeatable + 0.15 * s.texture + 0.15 * s.distinct)));
}

}  // namespace

bool BuildTrackerData(const BuildInput& in, BuildReport* report, std::string* error,
                      const std::function<void(const std::string&)>& say) {
  auto tell = [&](const std::string& s) {
    if (say) say(s);
  };
  if (in.name.empty() || in.name.find_first_of("/\\") != std::string::npos) {
    *error = Cat("the data set name must be a plain file name: ", in.name);
    return false;
  }
  if (in.images.empty()) {
    *error = "no page images given";
    return false;
  }
  if (!(in.widthM > 0)) {
    *error = Cat("the page width must be positive: ", in.widthM);
    return false;
  }
  std::error_code ec;
  fs::create_directories(in.outputDir, ec);
  report->xmlPath = (fs::path(in.outputDir) / (in.name + ".xml")).string();
  report->datPath = (fs::path(in.outputDir) / (in.name + ".dat")).string();

  TargetList list;
  list.name = in.name;
  list.datFile = in.name + ".dat";
  std::vector<cv::Mat> greys(in.images.size());
  for (std::size_t i = 0; i < in.images.size(); ++i) {
    if (in.progress) in.progress("reading page images", static_cast<int>(i), static_cast<int>(in.images.size()));
    std::error_code notFile;
    if (!fs::is_regular_file(in.images[i], notFile)) {  // a FIFO would block the build
      *error = Cat(in.images[i], ": cannot read the page image (not a regular file)");
      return false;
    }
    cv::Mat img;
    try {
      img = cv::imread(in.images[i], cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception& e) {  // a header claiming more pixels than the library takes
      *error = Cat(in.images[i], ": cannot read the page image (", e.err, ")");
      return false;
    }
    if (img.empty()) {
      *error = Cat(in.images[i], ": cannot read the page image");
      return false;
    }
    if (std::min(img.cols, img.rows) < 64) {
      *error = Cat(in.images[i], ": the page image is too small (", img.cols, "x", img.rows,
                   "; at least 64 pixels a side)");
      return false;
    }
    greys[i] = img;
    TargetInfo t;
    t.name = fs::path(in.images[i]).stem().string();
    t.id = std::to_string(i + 1);
    for (auto& other : list.targets) {
      if (other.name == t.name) {
        *error = Cat(in.images[i], ": a second page named ", t.name, " (page names come from the file names)");
        return false;
      }
    }
    // The image path as seen from the .xml, so the data set can move with its pages.
    fs::path abs = fs::absolute(in.images[i], ec);
    fs::path rel = fs::relative(abs, fs::absolute(in.outputDir, ec), ec);
    t.image = (ec || rel.empty() ? abs : rel).generic_string();
    t.width = in.widthM;
    t.height = in.widthM * img.rows / img.cols;
    list.targets.push_back(t);
  }

  // Progress from the workers, one at a time.
  std::mutex progressLock;
  int done = 0;
  auto step = [&](const char* stage, bool advance) {
    if (!in.progress) return;
    std::lock_guard lock(progressLock);
    if (advance) ++done;
    in.progress(stage, done, static_cast<int>(in.images.size()));
  };
  tell(Cat("extracting features of ", in.images.size(), " pages"));
  std::vector<PageFeatures> pages(in.images.size());
  step("extracting features", false);
  ParallelFor(static_cast<int>(pages.size()), in.threads, [&](int i) {
    pages[i] = ExtractPageFeatures(list.targets[i].name, greys[i]);
    step("extracting features", true);
  });
  std::size_t total = 0;
  for (auto& p : pages) total += p.keypoints.size();
  // Texture counts every keypoint the page has, shared or not.
  std::vector<double> texture(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) texture[i] = Texture(pages[i]);
  std::size_t dropped = DropGenericFeatures(pages, in.threads);
  std::atomic<std::size_t> merged{0};
  if (in.mergeBits >= 0)
    ParallelFor(static_cast<int>(pages.size()), in.threads,
                [&](int i) { merged += MergeRepeatedFeatures(&pages[i], in.mergeBits); });
  // Within each page's share of the file.
  std::atomic<std::size_t> unseen{0};
  if (in.maxPageBytes > 0) {
    done = 0;
    step("choosing features", false);
    ParallelFor(static_cast<int>(pages.size()), in.threads, [&](int i) {
      std::vector<std::uint8_t> jpeg;
      EncodeReference(pages[i].reference, &jpeg);
      const std::size_t fixed = jpeg.size() + 2 * 1024;  // name, sizes, tracking points
      const std::size_t room = in.maxPageBytes > fixed ? in.maxPageBytes - fixed : 0;
      unseen += SelectSeenFeatures(&pages[i], std::max<std::size_t>(room / kStoredFeatureBytes, 500),
                                   static_cast<unsigned>(i) * 7919u + 1);
      step("choosing features", true);
    });
  }
  tell(Cat("kept ", total - dropped - merged.load() - unseen.load(), " of ", total, " keypoints (", dropped, " were generic corners, ", merged.load(),
           " repeated the same point, ", unseen.load(), " were seldom matched)"));

  report->scores.assign(pages.size(), PageScore{});
  const char* stage = in.score ? "scoring pages and looking for look-alike pages" : "looking for look-alike pages";
  tell(stage);
  auto db = std::make_shared<PageDatabase>();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PageFeatures copy = pages[i];
    db->Add(std::move(copy), list.targets[i]);
  }
  db->BuildIndex();
  std::shared_ptr<const PageDatabase> shared = db;
  // Per page: the share of its features with a twin on each other page,
  // and what the recognizer confirmed of each other page in its views.
  std::vector<std::map<int, double>> twins(pages.size()), rivals(pages.size());
  done = 0;
  step(stage, false);
  ParallelFor(static_cast<int>(pages.size()), in.threads, [&](int i) {
    PageScore& s = report->scores[i];
    s.texture = texture[i];
    s.distinct = Distinctiveness(*shared, i, &twins[i]);
    if (in.score) {
    // Every candidate tried, whatever its votes and inliers, and a whole
    // page's correlation over little of it taken too, so that the views show
    // every page that could compete.
    DetectionSettings wide;
    wide.runnerUpVotes = 0;
    wide.runnerUpInliers = 0;
    wide.minWholeCells = 0;
    wide.minWholeSpread = 0;
    // The score was calibrated on the first candidates alone; the six more
    // that recognition tries when none of them passes moved recall by under
    // a point and the score's ranking only by its noise.
    wide.moreCandidates = 0;
    Recognizer rec(shared, wide);
    s.repeated = Repetition(*shared, i);
    s.repeatable = Repeatability(rec, *shared, i, greys[i], &rivals[i]);
    }
    step(stage, true);
  });
  report->lookalikes = FindPairs(list, twins, rivals);
  std::vector<std::vector<const LookalikePair*>> pairsOf(pages.size());
  for (auto& p : report->lookalikes)
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (list.targets[i].name == p.a || list.targets[i].name == p.b) pairsOf[i].push_back(&p);
  if (in.score) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      PageScore& s = report->scores[i];
      s.quality = PredictedRecall(s);
      // Why a page may be missed, the likeliest cause first.
      const LookalikePair* twin = pairsOf[i].empty() ? nullptr : pairsOf[i].front();
      if (s.texture < 0.35) s.weakest = "little texture, or texture on only part of the page";
      else if (s.repeated > 0.3) s.weakest = "repeated texture: much of the page looks like other parts of it";
      else if (twin && twin->score >= 0.5)
        s.weakest = Cat("it looks like page ", twin->a == list.targets[i].name ? twin->b : twin->a,
                        " (look-alike score ", FormatNumber(std::round(twin->score * 100) / 100), ")");
      else s.weakest = "hard to recognise at an angle or from afar";
      list.targets[i].quality = s.quality;
    }
  }

  report->lookalikePath = LookalikePath(report->xmlPath);
  if (!WriteFeatures(report->datPath, pages, error)) return false;
  if (!WriteTargetList(report->xmlPath, list, error)) return false;
  if (!WriteLookalikes(report->lookalikePath, report->lookalikes, error)) return false;
  return true;
}

}  // namespace bookar::tracking
