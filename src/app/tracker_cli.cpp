/*
 * Carries out the `bookar tracker` commands: building a tracker data set from page images,
 * evaluating one, composing book pages from photos, rendering a video of the pages, and following
 * pages in a camera source. RunTrackerCommand picks a function by the first word; that function
 * reads the rest through TrackerArgs and NumberOption, calls the tracking backend and prints what
 * came of it. Results go to standard output, problems and progress to standard error. The exit
 * status is 0 on success, 1 when the work failed and 2 for bad usage. The commands share no state.
 */
#include "app/tracker_cli.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/progress.h"
#include "backends/tracking/builder.h"
#include "backends/tracking/camera_tracking.h"
#include "backends/tracking/frame_source.h"
#include "backends/tracking/evaluation.h"
#include "backends/tracking/synth.h"
#include "backends/tracking/tracker_data.h"
#include "backends/tracking/video_render.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/task_result.h"

namespace bookar {

namespace fs = std::filesystem;
using namespace bookar::tracking;

namespace {

const char* kTrackerUsage =
    "usage: bookar tracker build --name NAME [--out DIR] [--width METRES] [--threads N] [--no-score] PAGE_IMAGE...\n"
    "       bookar tracker eval DATA [--views generated|DIR] [--save DIR] [--backgrounds PATH]...\n"
    "                          [--seed N] [--pages N] [--per-cell N] [--negatives N] [--track-pages N] [--quick] [--misses]\n"
    "       bookar tracker compose --out DIR --count N [--seed N] [--prefix NAME] [--lookalike-pairs N]\n"
    "                          [--low-texture-every N] PHOTO_OR_FOLDER...\n"
    "       bookar tracker video DATA --out FILE [--seconds-per-page S] [--fps N] [--background PICTURE] [--seed N]\n"
    "       bookar tracker track DATA --camera SOURCE [--frames N] [--calibration FILE] [--fov DEGREES]\n"
    "  DATA is a tracker data set: NAME.xml (with NAME.dat beside it).\n"
    "  SOURCE is a camera (0, /dev/video0), a video file, a folder of pictures or a pattern like f%04d.png.\n";

// Returns the bad-usage status, so a command can print the problem and leave in one statement.
int TrackerUsage(const std::string& problem) {
  std::cerr << "bookar tracker: " << problem << "\n" << kTrackerUsage;
  return 2;
}

// Options of the form --key value, flags, and the remaining words.
class TrackerArgs {
 public:
  // The arguments are held by reference, so the vector must outlive this object. Commands pass 1
  // for `from` to step over their own name.
  TrackerArgs(const std::vector<std::string>& a, std::size_t from) : a_(a), i_(from) {}

  // Sorts the arguments in one pass. `build --name Book --no-score p1.jpg` gives words {p1.jpg}
  // and values {--name: Book, --no-score: empty}. The first unknown option or missing value ends
  // it.
  TaskOutcome Parse(const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
    for (; i_ < a_.size(); ++i_) {
      const std::string& w = a_[i_];
      // A lone "--" counts as an ordinary word and does not end the options.
      if (w.rfind("--", 0) != 0 || w == "--") {
        words.push_back(w);
        continue;
      }
      // A flag is stored with an empty value, which is enough for Has to find it.
      if (std::find(flags.begin(), flags.end(), w) != flags.end()) {
        values.emplace_back(w, "");
        continue;
      }
      if (std::find(valued.begin(), valued.end(), w) == valued.end())
        return TaskOutcome::Failure("unknown option " + w);
      if (i_ + 1 >= a_.size()) return TaskOutcome::Failure(w + " needs a value");
      // The next argument is taken as the value whatever it looks like, even when it starts with
      // "--".
      values.emplace_back(w, a_[++i_]);
    }
    return TaskOutcome::Success();
  }
  // The last value given wins: `--seed 1 --seed 2` yields 2.
  std::optional<std::string> Get(const std::string& k) const {
    std::optional<std::string> v;
    for (auto& [key, val] : values)
      if (key == k) v = val;
    return v;
  }
  // For options that may be repeated, such as --backgrounds; the values keep the order they were
  // given in.
  std::vector<std::string> All(const std::string& k) const {
    std::vector<std::string> v;
    for (auto& [key, val] : values)
      if (key == k) v.push_back(val);
    return v;
  }
  bool Has(const std::string& k) const { return Get(k).has_value(); }

  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> values;

 private:
  const std::vector<std::string>& a_;
  std::size_t i_;
};

// The whole text must be one finite number, so "5x" and "inf" fail. *out may have been written
// even then, and a caller should use it only on true.
bool ToNumber(const std::string& s, double* out) {
  auto res = std::from_chars(s.data(), s.data() + s.size(), *out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size() && std::isfinite(*out);
}

// Reads a numeric option into *out; false (with a message printed) when malformed.
bool NumberOption(const TrackerArgs& a, const std::string& key, double lo, double hi, double* out) {
  // An option that was not given succeeds and leaves *out alone, so callers put the default there
  // first.
  auto v = a.Get(key);
  if (!v) return true;
  // Parsed into a local, so that a malformed or out-of-range value leaves the caller's default as
  // it was. Both bounds are allowed values.
  double d;
  if (!ToNumber(*v, &d) || d < lo || d > hi) {
    std::cerr << "bookar tracker: " << key << " wants a number from " << FormatNumber(lo) << " to "
              << FormatNumber(hi) << ", not " << *v << "\n";
    return false;
  }
  *out = d;
  return true;
}

int Build(const std::vector<std::string>& args) {
  TrackerArgs a(args, 1);
  if (TaskOutcome parsed = a.Parse({"--name", "--out", "--width", "--threads"}, {"--no-score"}); !parsed)
    return TrackerUsage(parsed.ErrorText());
  std::string error;
  BuildInput in;
  if (!a.Has("--name")) return TrackerUsage("build needs --name NAME");
  in.name = *a.Get("--name");
  if (a.Has("--out")) in.outputDir = *a.Get("--out");
  // NumberOption writes doubles, so whole-number options are read into one and cast afterwards,
  // which drops a fraction: 2.7 becomes 2.
  double threads = 0;
  if (!NumberOption(a, "--width", 0.01, 10, &in.widthM) || !NumberOption(a, "--threads", 0, 256, &threads)) return 2;
  in.threads = static_cast<int>(threads);
  in.score = !a.Has("--no-score");
  in.images = a.words;
  if (in.images.empty()) return TrackerUsage("build needs at least one page image");
  BuildReport report;
  // The two callbacks below capture these by reference, so they have to live until
  // BuildTrackerData returns.
  std::unique_ptr<Progress> progress;
  std::string stage;
  in.progress = [&](const std::string& s, int done, int total) {
    // A new stage name finishes the running bar and starts another; the first call also comes
    // through here, because no bar exists yet.
    if (s != stage || !progress) {
      if (progress) progress->Finish();
      stage = s;
      progress = std::make_unique<Progress>(std::cerr, Progress::ErrorIsTerminal(), s);
    }
    progress->Update(done, total);
  };
  auto say = [&](const std::string& s) {
    // The bar is finished before a message is printed, or the text would run into it on a terminal
    // that shows both streams.
    if (progress) progress->Finish();
    std::cout << s << "\n" << std::flush;
  };
  const bool built = BuildTrackerData(in, &report, &error, say);
  if (progress) progress->Finish();
  if (!built) {
    std::cerr << "bookar tracker build: " << error << "\n";
    return 1;
  }
  int low = 0;
  if (in.score) {
    // Scores are matched to the input images by position: scores[i] is taken to belong to
    // images[i].
    for (std::size_t i = 0; i < report.scores.size(); ++i) {
      auto& s = report.scores[i];
      std::string name = fs::path(in.images[i]).stem().string();
      // The parts of the score are fractions shown as rounded percentages, so 0.876 prints as 88.
      std::cout << "  " << name << ": quality " << s.quality << " (texture " << std::lround(100 * s.texture)
                << ", distinct " << std::lround(100 * s.distinct) << ", repeated " << std::lround(100 * s.repeated)
                << ", views " << std::lround(100 * s.repeatable) << ")\n";
      // A low score brings a warning and is counted for the summary, but the exit status stays 0.
      if (s.quality < kLowQuality) {
        ++low;
        std::cerr << "warning: page " << name << " (" << in.images[i] << ") scores " << s.quality
                  << " of 100, a predicted recall of about " << s.quality << "%: " << s.weakest << "\n";
      }
    }
  }
  // Pages the recognizer could take for one another: it checks where they differ.
  std::cout << "look-alike pages: " << report.lookalikes.size() << (report.lookalikes.empty() ? "" : " pairs") << "\n";
  // Scores are rounded to two decimals: 0.8765 becomes 87.65, then 88, and prints as 0.88.
  for (auto& p : report.lookalikes)
    std::cout << "  " << p.a << " and " << p.b << ": score " << FormatNumber(std::round(p.score * 100) / 100) << "\n";
  std::cout << "wrote " << report.xmlPath << ", " << report.datPath << " and " << report.lookalikePath << ": "
            << in.images.size() << " pages";
  if (low) std::cout << ", " << low << " with a low score";
  std::cout << "\n";
  return 0;
}

int Eval(const std::vector<std::string>& args) {
  TrackerArgs a(args, 1);
  if (TaskOutcome parsed = a.Parse({"--views", "--save", "--backgrounds", "--seed", "--pages", "--per-cell",
                                    "--negatives", "--track-pages", "--track-frames"},
                                   {"--quick", "--misses"});
      !parsed)
    return TrackerUsage(parsed.ErrorText());
  std::string error;
  if (a.words.size() != 1) return TrackerUsage("eval needs one tracker data set");
  EvalOptions o;
  o.data = a.words[0];
  if (a.Has("--views")) o.views = *a.Get("--views");
  if (a.Has("--save")) o.save = *a.Get("--save");
  o.backgrounds = a.All("--backgrounds");
  // Seed, per-cell and the two tracking counts start from the defaults in EvalOptions, so leaving
  // the option out changes nothing; pages and negatives start from 0.
  double seed = o.seed, pages = 0, perCell = o.perCell, neg = 0, tp = o.trackPages, tf = o.trackFrames;
  if (!NumberOption(a, "--seed", 0, 4e9, &seed) || !NumberOption(a, "--pages", 0, 1e6, &pages) ||
      !NumberOption(a, "--per-cell", 1, 100, &perCell) || !NumberOption(a, "--negatives", 0, 1e6, &neg) ||
      !NumberOption(a, "--track-pages", 0, 1e4, &tp) || !NumberOption(a, "--track-frames", 0, 1e5, &tf))
    return 2;
  o.seed = static_cast<unsigned>(seed);
  o.evalPages = static_cast<int>(pages);
  o.perCell = static_cast<int>(perCell);
  o.negatives = static_cast<int>(neg);
  o.trackPages = static_cast<int>(tp);
  o.trackFrames = static_cast<int>(tf);
  o.quick = a.Has("--quick");
  o.showMisses = a.Has("--misses");
  // Progress goes to standard error while RunEvaluation writes to standard output, so the report
  // can be redirected without the bar in it.
  Progress progress(std::cerr, Progress::ErrorIsTerminal(), "recognising views");
  o.progress = [&](int done, int total) { progress.Update(done, total); };
  const bool ran = RunEvaluation(o, std::cout, &error);
  progress.Finish();
  if (!ran) {
    std::cerr << "bookar tracker eval: " << error << "\n";
    return 1;
  }
  return 0;
}

int Compose(const std::vector<std::string>& args) {
  TrackerArgs a(args, 1);
  if (TaskOutcome parsed =
          a.Parse({"--out", "--count", "--seed", "--prefix", "--lookalike-pairs", "--low-texture-every"}, {});
      !parsed)
    return TrackerUsage(parsed.ErrorText());
  if (!a.Has("--out")) return TrackerUsage("compose needs --out DIR");
  double count = 0, seed = 1;
  if (!a.Has("--count")) return TrackerUsage("compose needs --count N");
  double pairs = 0, lowEvery = 0;
  if (!NumberOption(a, "--count", 1, 100000, &count) || !NumberOption(a, "--seed", 0, 4e9, &seed) ||
      !NumberOption(a, "--lookalike-pairs", 0, 50000, &pairs) || !NumberOption(a, "--low-texture-every", 0, 100000, &lowEvery))
    return 2;
  BookStyle style;
  style.lookalikePairs = static_cast<int>(pairs);
  style.lowTextureEvery = static_cast<int>(lowEvery);
  std::vector<cv::Mat> photos;
  // A picture that cannot be read or whose shorter side is under 64 pixels, such as 300 x 40, is
  // skipped with a warning. The command gives up only when no photo is left.
  for (auto& f : CollectImages(a.words)) {
    cv::Mat m = cv::imread(f, cv::IMREAD_COLOR);
    if (m.empty() || std::min(m.cols, m.rows) < 64) {
      std::cerr << "warning: skipping " << f << " (not a usable picture)\n";
      continue;
    }
    photos.push_back(m);
  }
  if (photos.empty()) return TrackerUsage("compose needs photos (files or folders)");
  std::string prefix = a.Has("--prefix") ? *a.Get("--prefix") : "page";
  // The prefix becomes part of a file name; a slash in it would put the pages in some other folder
  // than --out.
  if (prefix.find_first_of("/\\") != std::string::npos) return TrackerUsage("--prefix must be a plain name");
  fs::path out = *a.Get("--out");
  std::error_code ec;
  fs::create_directories(out, ec);
  int n = static_cast<int>(count);
  // Page numbers are padded to the width of the count, so the files sort in page order: with
  // --count 120, page 7 becomes page007.jpg.
  int digits = static_cast<int>(std::to_string(n).size());
  for (int i = 0; i < n; ++i) {
    // Pages are numbered from 0 here and from 1 in the file names. The seed is the same for the
    // whole book, and the index tells the pages apart.
    cv::Mat page = ComposeBookPage(photos, i, static_cast<unsigned>(seed), style);
    std::string num = std::to_string(i + 1);
    num.insert(0, std::max(0, digits - static_cast<int>(num.size())), '0');
    fs::path file = out / (prefix + num + ".jpg");
    if (!cv::imwrite(file.string(), page, {cv::IMWRITE_JPEG_QUALITY, 88})) {
      std::cerr << "bookar tracker compose: cannot write " << file.string() << "\n";
      return 1;
    }
  }
  std::cout << "wrote " << n << " pages to " << out.string() << "\n";
  return 0;
}

int Video(const std::vector<std::string>& args) {
  TrackerArgs a(args, 1);
  if (TaskOutcome parsed = a.Parse({"--out", "--seconds-per-page", "--fps", "--background", "--seed"}, {}); !parsed)
    return TrackerUsage(parsed.ErrorText());
  std::string error;
  if (a.words.size() != 1) return TrackerUsage("video needs one tracker data set");
  if (!a.Has("--out")) return TrackerUsage("video needs --out FILE");
  VideoOptions o;
  o.output = *a.Get("--out");
  double seed = 1;
  if (!NumberOption(a, "--seconds-per-page", 0.2, 600, &o.secondsPerPage) || !NumberOption(a, "--fps", 1, 120, &o.fps) ||
      !NumberOption(a, "--seed", 0, 4e9, &seed))
    return 2;
  o.seed = static_cast<unsigned>(seed);
  TrackerData data;
  if (!LoadTrackerData(a.words[0], &data, &error)) {
    std::cerr << "bookar tracker video: " << error << "\n";
    return 1;
  }
  std::vector<cv::Mat> pages;
  // Relative image paths in the data set are resolved against the folder of its XML file, not the
  // working directory.
  fs::path base = fs::path(data.xmlPath).parent_path();
  for (auto& t : data.list.targets) {
    fs::path p = fs::path(t.image).is_absolute() ? fs::path(t.image) : base / t.image;
    cv::Mat img = cv::imread(p.string(), cv::IMREAD_COLOR);
    // A single unreadable page ends the command, unlike in compose, where a bad photo is merely
    // skipped.
    if (img.empty()) {
      std::cerr << "bookar tracker video: " << p.string() << ": cannot read the page image of " << t.name << "\n";
      return 1;
    }
    pages.push_back(img);
  }
  // Stays empty without --background and is passed on like that; only a picture that was asked for
  // and cannot be read is an error.
  cv::Mat background;
  if (a.Has("--background")) {
    background = cv::imread(*a.Get("--background"), cv::IMREAD_COLOR);
    if (background.empty()) {
      std::cerr << "bookar tracker video: " << *a.Get("--background") << ": cannot read the picture\n";
      return 1;
    }
  }
  if (!RenderBookVideo(pages, background, o, &error)) {
    std::cerr << "bookar tracker video: " << error << "\n";
    return 1;
  }
  std::cout << "wrote " << o.output << ": " << pages.size() << " pages, " << FormatNumber(o.secondsPerPage)
            << " s each at " << FormatNumber(o.fps) << " fps\n";
  return 0;
}

// Rounds to thousandths, which is millimetres for a position in metres: 1.2346 becomes 1235, then
// 1.235. The fourth component is ignored.
std::string Vec(const glm::vec4& v) {
  return Cat("(", std::lround(v.x * 1000) / 1000.0, ", ", std::lround(v.y * 1000) / 1000.0, ", ",
             std::lround(v.z * 1000) / 1000.0, ")");
}

int Track(const std::vector<std::string>& args) {
  TrackerArgs a(args, 1);
  if (TaskOutcome parsed = a.Parse({"--camera", "--frames", "--calibration", "--fov"}, {}); !parsed)
    return TrackerUsage(parsed.ErrorText());
  if (a.words.size() != 1) return TrackerUsage("track needs one tracker data set");
  if (!a.Has("--camera")) return TrackerUsage("track needs --camera SOURCE");
  CameraTrackingOptions o;
  double frames = 0;
  if (!NumberOption(a, "--frames", 0, 1e9, &frames) || !NumberOption(a, "--fov", 10, 170, &o.horizontalFovDeg))
    return 2;
  if (a.Has("--calibration")) o.calibrationFile = *a.Get("--calibration");
  std::string camera = *a.Get("--camera");
  // A source made only of digits or starting with /dev/ counts as a live camera; everything else
  // is treated as recorded.
  bool live = !camera.empty() && (std::all_of(camera.begin(), camera.end(), ::isdigit) || camera.rfind("/dev/", 0) == 0);
  o.detectOnWorker = live;  // files: one detection per frame in order, the same on every run
  // Checked before the tracker is created, so a bad source is reported with its own reason.
  if (std::string e; !CheckFrameSource(camera, &e)) {
    std::cerr << "bookar tracker track: cannot use the camera source '" << camera << "': " << e << "\n";
    return 1;
  }
  auto ar = CreateCameraArTracking(camera, o);
  ar->Init();
  // The steps run in this order and stop at the first that fails, so LastError is read right after
  // the failing one.
  if (!ar->StartTracker(kImageTracker) || !ar->AddTrackerData(a.words[0], false) || !ar->LoadTrackerData() ||
      !ar->StartCamera()) {
    std::cerr << "bookar tracker track: " << ar->LastError() << "\n";
    return 1;
  }
  // Null when the tracker does not offer this interface; the end of the source then cannot be
  // asked for, and the idle count below has to end a recorded run.
  auto* info = dynamic_cast<CameraTrackingInfo*>(ar.get());
  std::string current;
  int seen = 0, tracked = 0, idle = 0;
  // Without --frames the limit is 0, which means no limit. f counts updates, including those that
  // bring no frame, so fewer frames than the limit may be seen.
  for (int f = 0; frames <= 0 || f < frames; ++f) {
    auto state = ar->UpdateTrackingState();
    if (!state) {
      if (info && info->SourceFinished()) break;
      // Keeps a recorded source that neither gives a frame nor reports its end from looping for
      // ever: the eleventh empty update stops it. A live camera may have nothing new and is asked
      // again.
      if (!live && ++idle > 10) break;
      continue;
    }
    ++seen;
    std::string name = state->result.trackable ? state->result.trackable->name : "";
    if (!name.empty()) ++tracked;
    // Prints only changes, with an empty name standing for no page. The names P1, P1, P2, none
    // print found P1, lost P1, found P2, lost P2. A page still tracked when the loop ends gets no
    // "lost" line.
    if (name != current) {
      if (!current.empty()) std::cout << "frame " << state->frameIndex << ": lost " << current << "\n";
      if (!name.empty())
        std::cout << "frame " << state->frameIndex << ": found " << name << " (id " << state->result.trackable->id
                  << ") at " << Vec(state->result.trackable->pose[3]) << " m\n";
      current = name;
    }
  }
  std::cout << seen << " frames, a page tracked in " << tracked << "\n";
  return 0;
}

}  // namespace

int RunTrackerCommand(const std::vector<std::string>& args) {
  // Asking for help succeeds with 0, while giving no command prints the same text but counts as
  // bad usage, 2.
  if (args.empty() || args[0] == "help" || args[0] == "--help") {
    std::cout << kTrackerUsage;
    return args.empty() ? 2 : 0;
  }
  const std::string& cmd = args[0];
  // Errors that OpenCV throws from within a command become a message and status 1; other
  // exceptions pass on to the caller. Control gets past this block only when no command matched.
  try {
    if (cmd == "build") return Build(args);
    if (cmd == "eval") return Eval(args);
    if (cmd == "compose") return Compose(args);
    if (cmd == "video") return Video(args);
    if (cmd == "track") return Track(args);
  } catch (const cv::Exception& e) {
    std::cerr << "bookar tracker " << cmd << ": " << e.what() << "\n";
    return 1;
  }
  return TrackerUsage("unknown command " + cmd);
}

}  // namespace bookar
