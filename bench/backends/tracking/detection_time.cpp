// Time of one detection among a book's pages, as the frame loop meets it:
// views of pages at tilts of 0 to 75 degrees and widths of 10 to 90 % of the
// frame, and as many frames without a page, at 640x480 on one core. Prints
// the mean, the 95th percentile and the worst, since a frame that takes too
// long is what a child sees.
//   bench_detection_time [--data BOOK.xml] [--pages N] [--views N] [--keep DIR]
// It also gives the data's size a page, its load time and the memory it takes,
// and where the slowest tenth of the frames spent their time.
// Without --data, N pages (100) are composed from the opencv-doc photos and
// built into a temporary folder first (into DIR, kept, with --keep, so that
// --data DIR/Bench.xml times the same book again). Pin it to one core:
// taskset -c 2 ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "backends/tracking/builder.h"
#include "backends/tracking/lookalike.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/synth.h"
#include "backends/tracking/tracker_data.h"

namespace fs = std::filesystem;
using namespace bookar::tracking;

namespace {

const char* kPhotos = "/usr/share/doc/opencv-doc/examples/data";

std::vector<cv::Mat> Photos() {
  std::vector<cv::Mat> photos;
  for (const char* name : {"fruits.jpg", "baboon.jpg", "HappyFish.jpg", "starry_night.jpg", "butterfly.jpg",
                           "building.jpg", "home.jpg", "orange.jpg", "apple.jpg", "messi5.jpg", "smarties.png",
                           "squirrel_cls.jpg"}) {
    cv::Mat m = cv::imread((fs::path(kPhotos) / name).string(), cv::IMREAD_COLOR);
    if (!m.empty()) photos.push_back(m);
  }
  return photos;
}

// Resident memory of this process, from /proc.
double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1048576.0);
}

// This thread's processor time, in ms: on a shared machine the wall clock
// also counts the time other programs held the core.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Where a frame's time went, from the recognizer's trace.
struct Breakdown {
  DetectionTimes stages;
  double cpu = 0;
  int rivals = 0;                              // runner-ups and look-alikes tried
  double firstMs[3] = {}, rivalMs[3] = {};     // matching, alignment, evidence
  explicit Breakdown(const DetectionTrace& t, double cpuMs) : stages(t.ms), cpu(cpuMs) {
    for (const CandidateTrace& c : t.candidates) {
      double* into = c.rival ? rivalMs : firstMs;
      into[0] += c.matchMs, into[1] += c.alignMs, into[2] += c.evidenceMs;
      if (c.rival && c.matchMs > 0) ++rivals;
    }
  }
};

// The mean breakdown of the slowest frames (the share `from` of them on).
void PrintSlowest(std::vector<Breakdown> frames, double from) {
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end(), [](const Breakdown& a, const Breakdown& b) { return a.cpu < b.cpu; });
  const std::size_t first = std::min(frames.size() - 1, static_cast<std::size_t>(from * frames.size()));
  Breakdown sum = frames[first];
  for (std::size_t i = first + 1; i < frames.size(); ++i) {
    const Breakdown& f = frames[i];
    sum.cpu += f.cpu;
    sum.rivals += f.rivals;
    sum.stages.features += f.stages.features, sum.stages.votes += f.stages.votes, sum.stages.tries += f.stages.tries;
    sum.stages.rivals += f.stages.rivals, sum.stages.looks += f.stages.looks;
    for (int k = 0; k < 3; ++k) sum.firstMs[k] += f.firstMs[k], sum.rivalMs[k] += f.rivalMs[k];
  }
  const double n = static_cast<double>(frames.size() - first);
  std::printf("slowest %.0f %% of the frames (%.0f), mean ms: total %.1f = features %.1f, votes %.1f, tries %.1f "
              "(matching %.1f, alignment %.1f, evidence %.1f), rivals %.1f (%.1f tried: matching %.1f, alignment "
              "%.1f, evidence %.1f), second looks %.1f\n",
              100 * (1 - from), n, sum.cpu / n, sum.stages.features / n, sum.stages.votes / n, sum.stages.tries / n,
              sum.firstMs[0] / n, sum.firstMs[1] / n, sum.firstMs[2] / n, sum.stages.rivals / n, sum.rivals / n,
              sum.rivalMs[0] / n, sum.rivalMs[1] / n, sum.rivalMs[2] / n, sum.stages.looks / n);
}

struct Times {
  std::vector<double> ms, cpu;
  int found = 0;
  void Print(const char* what) const {
    Print(what, ms, "");
    Print(what, cpu, " (processor time)");
  }
  void Print(const char* what, const std::vector<double>& times, const char* clock) const {
    if (times.empty()) return;
    std::vector<double> v = times;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
    std::printf("%-22s %5zu frames  mean %6.1f ms  median %6.1f  p95 %6.1f  worst %6.1f  (a page found in %d)%s\n", what,
                v.size(), sum / v.size(), at(0.5), at(0.95), v.back(), found, clock);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string data, keep;
  int pages = 100, views = 400;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--pages" && i + 1 < argc) pages = std::max(1, std::atoi(argv[++i]));
    else if (a == "--views" && i + 1 < argc) views = std::max(0, std::atoi(argv[++i]));
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    // Other words (make bench passes the benchmark library's options) are ignored.
  }
  const std::vector<cv::Mat> photos = Photos();
  fs::path temp;
  if (data.empty()) {
    if (photos.empty()) {
      std::cerr << "bench_detection_time: no photos in " << kPhotos << " (apt-get install opencv-doc), and no --data\n";
      return 1;
    }
    temp = keep.empty() ? fs::temp_directory_path() / ("bookar-detection-bench-" + std::to_string(::getpid()))
                        : fs::path(keep);
    fs::create_directories(temp);
    BuildInput in;
    in.name = "Bench";
    in.outputDir = temp.string();
    in.score = false;
    for (int i = 0; i < pages; ++i) {
      const fs::path f = temp / ("page" + std::to_string(1000 + i) + ".jpg");
      cv::imwrite(f.string(), ComposePage(photos, i, 11), {cv::IMWRITE_JPEG_QUALITY, 88});
      in.images.push_back(f.string());
    }
    std::cerr << "building " << pages << " pages in " << temp.string() << "\n";
    BuildReport report;
    std::string error;
    if (!BuildTrackerData(in, &report, &error)) {
      std::cerr << "bench_detection_time: " << error << "\n";
      return 1;
    }
    data = report.xmlPath;
  }
  // Loading as the tracker does: the files, the pages' models, the index.
  const double residentBefore = ResidentMiB();
  const auto l0 = std::chrono::steady_clock::now();
  TrackerData book;
  std::string error;
  if (!LoadTrackerData(data, &book, &error)) {
    std::cerr << "bench_detection_time: " << error << "\n";
    return 1;
  }
  const auto l1 = std::chrono::steady_clock::now();
  auto db = std::make_shared<PageDatabase>();
  db->Add(book);
  const auto l2 = std::chrono::steady_clock::now();
  db->BuildIndex();
  const auto l3 = std::chrono::steady_clock::now();
  auto sec = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("load: files %.3f s, page models %.3f s, index %.3f s\n", sec(l0, l1), sec(l1, l2), sec(l2, l3));
  const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - l0).count();
  const double resident = ResidentMiB() - residentBefore;
  std::error_code ec;
  const auto datBytes = fs::file_size(DatPathFor(fs::path(data).replace_extension(".dat").string()), ec);
  std::printf("%zu pages: .dat %.1f KB a page; loaded in %.3f s; resident memory %.1f MiB more (%.0f KB a page)\n",
              book.pages.size(), ec ? 0.0 : datBytes / 1024.0 / book.pages.size(), loadSeconds, resident,
              resident * 1024 / book.pages.size());
  cv::setNumThreads(1);  // the figure is for one core

  // The page images as printed: those the .xml names, or the references.
  std::vector<cv::Mat> images;
  const fs::path base = fs::path(book.xmlPath).parent_path();
  for (std::size_t i = 0; i < book.pages.size(); ++i) {
    cv::Mat img = cv::imread((base / book.list.targets[i].image).string(), cv::IMREAD_COLOR);
    if (img.empty()) cv::cvtColor(book.pages[i].reference, img, cv::COLOR_GRAY2BGR);
    images.push_back(img);
  }

  // With the book's look-alike pairs, as the tracker loads them.
  std::vector<std::string> warnings;
  auto lookalikes = std::make_shared<Lookalikes>(LoadLookalikes(*db, {book.xmlPath}, &warnings));
  for (auto& w : warnings) std::cerr << "warning: " << w << "\n";
  std::printf("look-alike pairs known: %d\n", lookalikes->Pairs());
  Recognizer recognizer(db, {}, lookalikes);
  Times all, withPage, without;
  std::vector<Breakdown> breakdowns;
  std::mt19937 rng(7);
  const cv::Size frameSize(640, 480);
  for (int v = 0; v < views; ++v) {
    // Grounds of random texture: a part of the photos the pages are made of
    // would hold a page's picture.
    cv::Mat frame = MakeBackground({}, frameSize, rng);
    std::array<cv::Point2f, 4> corners{};
    const bool positive = v % 2 == 0;
    Nuisance n = RandomNuisance(rng);
    if (positive) {
      const cv::Mat& img = images[rng() % images.size()];
      ViewParams p;
      p.tiltDeg = std::uniform_real_distribution<double>(0, 75)(rng);
      p.tiltDirectionDeg = std::uniform_real_distribution<double>(0, 360)(rng);
      p.rollDeg = std::uniform_real_distribution<double>(0, 360)(rng);
      p.widthFraction = std::uniform_real_distribution<double>(0.1, 0.9)(rng);
      const cv::Matx33d h = ViewHomography(img.size(), frameSize, p);
      RenderPage(img, h, frame);
      corners = ProjectCorners(h, img.size());
    } else {
      n.occlusion = 0;
    }
    ApplyNuisance(frame, n, corners, rng);
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    Detection d;
    DetectionTrace trace;  // its times say where the slow frames' time goes
    const double c0 = ThreadMs();
    const auto t0 = std::chrono::steady_clock::now();
    const bool found = recognizer.Detect(grey, &d, &trace);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadMs() - c0;
    breakdowns.emplace_back(trace, cpu);
    for (Times* t : {&all, positive ? &withPage : &without}) {
      t->ms.push_back(ms);
      t->cpu.push_back(cpu);
      t->found += found;
    }
  }
  if (views > 0) std::printf("detection among %zu pages (%s), 640x480, one thread:\n", book.pages.size(), data.c_str());
  all.Print("all frames");
  withPage.Print("frames with a page");
  without.Print("frames without a page");
  PrintSlowest(breakdowns, 0.9);
  if (!temp.empty() && keep.empty()) fs::remove_all(temp);
  return 0;
}
