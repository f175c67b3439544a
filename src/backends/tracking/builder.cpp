#include "backends/tracking/builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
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

// Share of a page's frontal descriptors whose nearest descriptor in the other
// pages is far: the part of the page that cannot be mistaken for another.
double Distinctiveness(const PageDatabase& db, int page) {
  const PageModel& p = db.Pages()[page];
  std::vector<IndexMatch> found;
  int total = 0, distinct = 0;
  for (int r = 0; r < p.descriptors.rows; r += 3) {
    db.Index().Search(p.descriptors.ptr(r), 64, 2, &found);
    ++total;
    bool clash = false;
    for (auto& m : found)
      if (static_cast<int>(m.page) != page && m.distance < 40) clash = true;
    distinct += !clash;
  }
  return total ? static_cast<double>(distinct) / total : 0;
}

// Recognised in synthetic views: tilted, small, rotated, noisy.
double Repeatability(Recognizer& rec, const PageDatabase& db, int page, const cv::Mat& pageGrey) {
  struct V {
    double tilt, dir, roll, width;
  };
  static const V views[] = {{0, 0, 10, 0.5},  {30, 40, 100, 0.45}, {45, 200, 200, 0.4},
                            {55, 300, 30, 0.5}, {60, 120, 270, 0.55}, {0, 0, 60, 0.22},
                            {68, 30, 150, 0.6}, {35, 250, 320, 0.3}};
  std::mt19937 rng(static_cast<unsigned>(page) * 7919u + 17);
  cv::Size frame(640, 480);
  int ok = 0;
  for (auto& v : views) {
    ViewParams p;
    p.tiltDeg = v.tilt;
    p.tiltDirectionDeg = v.dir;
    p.rollDeg = v.roll;
    p.widthFraction = v.width;
    cv::Matx33d h = ViewHomography(pageGrey.size(), frame, p);
    cv::Mat img(frame, CV_8UC1, cv::Scalar(110));
    cv::randn(img, 110, 25);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 3);
    RenderPage(pageGrey, h, img);
    cv::Mat noise(frame, CV_16SC1);
    cv::randn(noise, 0, 4);
    cv::Mat s;
    img.convertTo(s, CV_16S);
    s += noise;
    s.convertTo(img, CV_8U);
    Detection d;
    if (!rec.Detect(img, &d) || d.page != page) continue;
    // Right page in the right place.
    double ref = static_cast<double>(pageGrey.cols) / db.Pages()[page].reference.cols;
    auto truth = ProjectCorners(h, pageGrey.size());
    auto got = ProjectCorners(RescalePage(d.h, ref), pageGrey.size());
    if (CornerError(truth, got) < 5) ++ok;
  }
  return static_cast<double>(ok) / std::size(views);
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
  if (in.score) {
    tell("scoring pages");
    auto db = std::make_shared<PageDatabase>();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      PageFeatures copy = pages[i];
      db->Add(std::move(copy), list.targets[i]);
    }
    db->BuildIndex();
    std::shared_ptr<const PageDatabase> shared = db;
    done = 0;
    step("scoring pages", false);
    ParallelFor(static_cast<int>(pages.size()), in.threads, [&](int i) {
      Recognizer rec(shared);
      PageScore& s = report->scores[i];
      s.texture = texture[i];
      s.distinct = Distinctiveness(*shared, i);
      s.repeatable = Repeatability(rec, *shared, i, greys[i]);
      s.quality = static_cast<int>(std::lround(100 * (0.3 * s.texture + 0.2 * s.distinct + 0.5 * s.repeatable)));
      double worst = std::min({s.texture, s.distinct, s.repeatable});
      s.weakest = worst == s.texture      ? "little texture, or texture on only part of the page"
                  : worst == s.distinct   ? "much of it looks like another page"
                                          : "hard to recognise at an angle or from afar";
      list.targets[i].quality = s.quality;
      step("scoring pages", true);
    });
  }

  if (!WriteFeatures(report->datPath, pages, error)) return false;
  if (!WriteTargetList(report->xmlPath, list, error)) return false;
  return true;
}

}  // namespace bookar::tracking
