// A seeded mutation driver for the readers of outside input: scenes, the
// asset catalogue, the manifest, run scripts, tracker data lists and
// feature files. It
// mutates the inputs of a corpus, feeds each to its reader and checks that
// the reader either loads it or gives a clear error (one naming the file and
// saying why); a crash, a sanitizer report, an escaping exception or a
// silent refusal fails the run, and the input is saved to be replayed.
//
//   fuzz_inputs TARGET CORPUS_DIR RUNS [SEED]   mutate RUNS inputs
//   fuzz_inputs TARGET --replay FILE...          feed files as they are
//
// The same seed gives the same inputs, so a CI failure replays anywhere.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/runner.h"
#include "backends/tracking/features.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/tracker_data.h"
#include "platform/content/book_project.h"
#include "platform/content/json_file.h"
#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/scene.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

// What a reader made of one input.
struct Outcome {
  bool loaded = false;
  std::vector<std::string> errors;  // as the user would read them
};

class Mutator;

struct Target {
  std::vector<std::string> dictionary;         // tokens the mutator splices in
  std::function<void(std::string&)> fixup;     // after mutation (e.g. a checksum)
  std::function<Outcome(const std::string&)> run;
  std::string fileName;                        // every error must name it (empty: a file)
  // Changes the input as a document (false when it cannot be read as one):
  // byte changes mostly break the syntax, so most inputs are changed this
  // way and the loader behind the parser is what is tried.
  std::function<bool(std::string&, Mutator&)> structured;
};

// ------------------------------------------------------------- the mutator

class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<std::string>& dictionary) : rng_(seed), dict_(dictionary) {}

  std::string Mutate(const std::vector<std::string>& corpus,
                     const std::function<bool(std::string&, Mutator&)>& structured) {
    std::string s = corpus[Below(corpus.size())];
    if (structured && Below(4) != 0 && structured(s, *this) && Below(4) != 0) return s;
    int steps = 1 + static_cast<int>(Below(6));
    for (int i = 0; i < steps; ++i) Step(s, corpus);
    return s;
  }

  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

 private:
  std::size_t Pos(const std::string& s) { return Below(s.size() + 1); }

  void Step(std::string& s, const std::vector<std::string>& corpus) {
    switch (Below(9)) {
      case 0:  // flip a bit
        if (!s.empty()) s[Below(s.size())] ^= static_cast<char>(1 << Below(8));
        break;
      case 1:  // set a byte
        if (!s.empty()) s[Below(s.size())] = static_cast<char>(Below(256));
        break;
      case 2: {  // insert random bytes
        std::string r(1 + Below(8), '\0');
        for (auto& c : r) c = static_cast<char>(Below(256));
        s.insert(Pos(s), r);
        break;
      }
      case 3: {  // delete a range
        if (s.empty()) break;
        std::size_t at = Below(s.size());
        s.erase(at, 1 + Below(std::min<std::size_t>(64, s.size() - at)));
        break;
      }
      case 4: {  // duplicate a range
        if (s.empty() || s.size() > (1u << 20)) break;
        std::size_t at = Below(s.size());
        std::string part = s.substr(at, 1 + Below(std::min<std::size_t>(256, s.size() - at)));
        s.insert(Pos(s), part);
        break;
      }
      case 5:
      case 6:  // insert or overwrite with a dictionary token
        if (!dict_.empty()) {
          const std::string& t = dict_[Below(dict_.size())];
          std::size_t at = Pos(s);
          if (Below(2) == 0 || at + t.size() > s.size()) s.insert(at, t);
          else s.replace(at, t.size(), t);
        }
        break;
      case 7: {  // splice with another input
        const std::string& o = corpus[Below(corpus.size())];
        if (o.empty()) break;
        std::size_t from = Below(o.size());
        s = s.substr(0, Pos(s)) + o.substr(from, 1 + Below(o.size() - from));
        break;
      }
      case 8:  // cut short
        s.resize(Pos(s));
        break;
    }
  }

  std::mt19937_64 rng_;
  const std::vector<std::string>& dict_;
};

void Collect(nlohmann::json& j, std::vector<nlohmann::json*>& out) {
    out.push_back(&j);
    if (j.is_structured())
      for (auto& c : j) Collect(c, out);
  }
nlohmann::json Interesting(Mutator& m) {
    static const char* kValues[] = {
        "null", "true", "0", "-1", "1", "0.5", "-0.0", "1e300", "-1e300", "3.4e38", "1e-45", "4294967296",
        "2147483648", "-2147483649", "18446744073709551615", "\"\"", "\"A/\"", "\"./\"", "\".\"", "\"../x\"",
        "\"/etc/hostname\"", "\"A//B\"", "\"Canvas\"", "\"Book/Page1\"", "\"easeOutBack\"", "\"Pop\"",
        "\"Page1Intro\"", "[]", "{}", "[0, 0]", "[1e300, 0, 0]", "[0, 0, 0, 0, 0]", "[\"x\"]", "[null]",
        "{\"type\": \"Camera\"}", "{\"name\": \"X\"}", "{\"name\": \"X\", \"children\": [{\"name\": \"Y\"}]}",
        "[{\"target\": \".\", \"component\": \"ScreenFade\", \"operation\": \"FadeIn\"}]"};
    return nlohmann::json::parse(kValues[m.Below(std::size(kValues))]);
  }
void StepJson(nlohmann::json& doc, Mutator& m) {
    std::vector<nlohmann::json*> nodes;
    Collect(doc, nodes);
    nlohmann::json& j = *nodes[m.Below(nodes.size())];
    switch (m.Below(6)) {
      case 0:
      case 1:  // replace a value
        j = Interesting(m);
        break;
      case 2:  // drop a member or an element
        if (j.is_object() && !j.empty()) {
          auto it = j.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(m.Below(j.size())));
          j.erase(it);
        } else if (j.is_array() && !j.empty()) {
          j.erase(j.begin() + static_cast<std::ptrdiff_t>(m.Below(j.size())));
        }
        break;
      case 3:  // duplicate an element, or copy a value in under another key
        if (j.is_array() && !j.empty()) j.push_back(j[m.Below(j.size())]);
        else if (j.is_object() && !j.empty()) {
          auto it = j.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(m.Below(j.size())));
          nlohmann::json copy = it.value();
          auto other = nodes[m.Below(nodes.size())];
          if (other->is_object() && !other->contains(it.key())) (*other)[it.key()] = copy;
          else j[it.key() + "x"] = copy;
        }
        break;
      case 4: {  // a key or value from elsewhere in the document
        nlohmann::json* other = nodes[m.Below(nodes.size())];
        if (other != &j && !other->is_structured()) j = *other;
        break;
      }
      case 5:  // a string changed a little
        if (j.is_string()) {
          std::string v = j.get<std::string>();
          if (!v.empty() && m.Below(2)) v.erase(m.Below(v.size()), 1);
          else v += "/";
          j = v;
        }
        break;
    }
  }


bool MutateJson(std::string& s, Mutator& m) {
  nlohmann::json doc = nlohmann::json::parse(s, nullptr, false);
  if (doc.is_discarded()) return false;
  int n = 1 + static_cast<int>(m.Below(4));
  for (int i = 0; i < n; ++i) StepJson(doc, m);
  s = doc.dump();
  return true;
}

// ------------------------------------------------------------- the targets

// Folders the targets make; removed when the run ends.
std::vector<fs::path>& TempDirs() {
  static std::vector<fs::path> dirs;
  return dirs;
}

std::string SourceDir() {
  const char* s = std::getenv("BOOKAR_SOURCE_DIR");
  return s ? s : ".";
}

const std::vector<std::string> kJsonTokens = {
    "{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "0", "-1", "1e999", "-1e999", "1e300", "3e38",
    "4294967296", "-2147483649", "9223372036854775808", "1e-400", "\"\\u0000\"", "\"\\ud800\"", "\"/\"",
    "\"./\"", "\"../x\"", "\"A//B\"", "\"name\": ", "\"children\": [", "\"components\": [", "\"type\": ",
    "\"objects\": [", "\"layer\": ", "\"active\": ", "\"file\": ", "\"texture\": ", "\"tracks\": [",
    "\"clips\": [", "\"kind\": \"event\"", "\"kind\": \"activation\"", "\"argument\": ", "\"operation\": ",
    "\"component\": ", "\"target\": ", "[[[[[[[[[[[[[[[[", "{\"a\":{\"a\":{\"a\":{\"a\":", "\xff\xfe",
    "\"\xc3\x28\""};

// Shared by the scene and catalogue targets: the real component types and
// the sample book's catalogue, as a book's scenes see them.
struct ContentWorld {
  Engine engine;
  BookProject book;
  ContentWorld() {
    RegisterAllComponents();
    std::vector<LoadError> errors;
    if (!book.Open((fs::path(SourceDir()) / "content" / "sample-book").string(), MediaProbe{}, errors)) {
      for (auto& e : errors) std::cerr << e.ToString() << "\n";
      std::cerr << "fuzz_inputs: the sample book does not open\n";
      std::exit(2);
    }
  }
};

Outcome FromErrors(bool ok, const std::vector<LoadError>& errors) {
  Outcome o;
  o.loaded = ok;
  for (auto& e : errors) o.errors.push_back(e.file.empty() || e.reason.empty() ? "" : e.ToString());
  return o;
}

Target SceneTarget() {
  auto world = std::make_shared<ContentWorld>();
  return {kJsonTokens, nullptr,
          [world](const std::string& text) {
            std::vector<LoadError> errors;
            nlohmann::json doc;
            bool ok = ReadJsonText(text, "fuzz.json", doc, errors);
            if (ok) {
              Scene scratch("Fuzz", /*building=*/true);
              ok = BuildSceneFromJson(doc, "fuzz.json", scratch, &world->book.assets(), errors);
            }
            return FromErrors(ok, errors);
          },
          "fuzz.json", MutateJson};
}

Target CatalogueTarget() {
  auto world = std::make_shared<ContentWorld>();
  return {kJsonTokens, nullptr,
          [world](const std::string& text) {
            std::vector<LoadError> errors;
            nlohmann::json doc;
            bool ok = ReadJsonText(text, "assets.json", doc, errors);
            if (ok) {
              AssetCatalogue catalogue;
              // The real decoders: the entries name the sample book's media.
              ok = catalogue.LoadJson(doc, "assets.json", world->book.root(), DefaultMediaProbe(), errors);
            }
            return FromErrors(ok, errors);
          },
          "assets.json", MutateJson};
}

// A book folder (the sample book's scenes and catalogue) whose manifest is
// the input: the paths, names and settings it gives.
Target BookTarget() {
  auto world = std::make_shared<ContentWorld>();
  static fs::path dir = fs::temp_directory_path() / ("bookar-fuzz-book-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  TempDirs().push_back(dir);
  fs::path sample = fs::path(SourceDir()) / "content" / "sample-book";
  for (const char* part : {"assets.json", "scenes", "audio", "data", "StreamingAssets"})
    fs::copy(sample / part, dir / part, fs::copy_options::recursive);
  fs::create_directories(dir / "tracking" / "pages");
  fs::copy(sample / "tracking" / "pages" / "page1.jpg", dir / "tracking" / "pages" / "page1.jpg");
  return {kJsonTokens, nullptr,
          [world](const std::string& text) {
            std::ofstream(dir / "book.json", std::ios::binary | std::ios::trunc) << text;
            BookProject project;
            std::vector<LoadError> errors;
            bool ok = project.Open(dir.string(), MediaProbe{}, errors);
            if (!project.manifest().scenes.empty()) ok = project.ValidateScenes(errors) && ok;
            return FromErrors(ok, errors);
          },
          "", MutateJson};  // a scene's errors name the scene's file
}

Target ScriptTarget() {
  // The commands of a real run of the sample book.
  static fs::path data = fs::temp_directory_path() / ("bookar-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(data);
  TempDirs().push_back(data);
  setenv("BOOKAR_DATA_DIR", data.c_str(), 1);
  RunOptions options;
  options.project = (fs::path(SourceDir()) / "content" / "sample-book").string();
  static std::ostringstream sink;
  auto runner = std::make_shared<BookRunner>(options, sink);
  if (!runner->Prepare()) {
    std::cerr << sink.str() << "fuzz_inputs: the sample book does not run\n";
    std::exit(2);
  }
  std::vector<std::string> tokens = {" ", "\t", "\n", "\r\n", "#", "\"", "+", "-", "0", "1e308", "inf", "nan",
                                     "-0", "0x10", "1e-320", "+inf", "99999999999", " none", " away"};
  for (auto& n : runner->commands().Names()) tokens.push_back(" " + n + " ");
  return {tokens, nullptr,
          [runner](const std::string& text) {
            std::vector<ScriptLine> lines;
            std::vector<std::string> problems;
            Outcome o;
            o.loaded = ParseScript(text, "fuzz.script", runner->commands(), lines, problems);
            o.errors = problems;
            return o;
          },
          "fuzz.script", nullptr};
}

Target TrackerListTarget() {
  return {{"<", ">", "/>", "</TrackerData>", "<TrackerData>", "<ImageTarget ", "name=\"", "width=\"", "height=\"",
           "quality=\"", "id=\"", "image=\"", "dat=\"", "version=\"", "\"", "'", "&amp;", "&bogus;", "<!--", "-->",
           "<?", "?>", "<!DOCTYPE", "1e300", "nan", "inf", "-0", "0", "100", "101", "1e-300", "\n"},
          nullptr,
          [](const std::string& text) {
            tracking::TargetList list;
            std::string error;
            Outcome o;
            o.loaded = tracking::ParseTargetList(text, "fuzz.xml", &list, &error);
            if (!o.loaded) o.errors.push_back(error);
            return o;
          },
          "fuzz.xml", nullptr};
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Changes the values of a feature file that reads, and writes it again with
// a valid checksum: the reader's range checks, and the recognizer behind
// them, are what is tried.
bool MutateFeatures(std::string& s, Mutator& m) {
  std::vector<tracking::PageFeatures> pages;
  std::string error;
  if (!tracking::ParseFeatures(s, "seed", &pages, &error) || pages.empty()) return false;
  const int views = tracking::FrontalViewCount() + static_cast<int>(tracking::TrainingViews().size());
  const float floats[] = {0, -0.f, -1, -0.001f, 1e-45f, 0.5f, 359.99f, 360, 360.01f, 16384, 16385, 3e38f,
                          -3e38f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  int steps = 1 + static_cast<int>(m.Below(4));
  for (int i = 0; i < steps; ++i) {
    auto& p = pages[m.Below(pages.size())];
    const std::size_t n = p.keypoints.size();
    switch (m.Below(7)) {
      case 0:
      case 1:
        if (n) {
          auto& k = p.keypoints[m.Below(n)];
          float v = m.Below(2) ? floats[m.Below(std::size(floats))] : static_cast<float>(m.Uniform(-2, 700));
          switch (m.Below(5)) {
            case 0: k.x = m.Below(2) ? v : static_cast<float>(p.reference.cols + m.Uniform(-2, 2)); break;
            case 1: k.y = m.Below(2) ? v : static_cast<float>(p.reference.rows + m.Uniform(-2, 2)); break;
            case 2: k.size = v; break;
            case 3: k.angle = v; break;
            case 4: k.view = static_cast<std::uint8_t>(std::vector<int>{0, views - 1, views, 255}[m.Below(4)]); break;
          }
        }
        break;
      case 2: {  // another reference size, or tracking points of another one
        cv::Size size(1 + static_cast<int>(m.Below(120)), 1 + static_cast<int>(m.Below(120)));
        if (m.Below(2)) {
          cv::resize(p.reference, p.reference, size);
        } else {
          p.trackPoints.assign(1 + m.Below(3), {});
          for (auto& level : p.trackPoints)
            for (std::size_t k = m.Below(4); k > 0; --k)
              level.emplace_back(static_cast<float>(m.Uniform(-2, size.width)), static_cast<float>(m.Uniform(-2, size.height)));
        }
        break;
      }
      case 3:  // one keypoint fewer or more
        if (n && m.Below(2)) {
          std::size_t k = m.Below(n);
          p.keypoints.erase(p.keypoints.begin() + static_cast<std::ptrdiff_t>(k));
          cv::Mat d;
          for (int r = 0; r < p.descriptors.rows; ++r)
            if (r != static_cast<int>(k)) d.push_back(p.descriptors.row(r));
          p.descriptors = d;
        } else if (n) {
          std::size_t k = m.Below(n);
          p.keypoints.push_back(p.keypoints[k]);
          p.descriptors.push_back(cv::Mat(p.descriptors.row(static_cast<int>(k))));
        }
        break;
      case 4:  // descriptor bits
        if (n) p.descriptors.at<std::uint8_t>(static_cast<int>(m.Below(n)), static_cast<int>(m.Below(32))) ^=
               static_cast<std::uint8_t>(1 << m.Below(8));
        break;
      case 5:  // a page's name
        p.name = std::vector<std::string>{"", pages[0].name, std::string(5000, 'n'), "a/b", "page9"}[m.Below(5)];
        break;
      case 6:  // a page more or fewer
        if (pages.size() > 1 && m.Below(2)) pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(m.Below(pages.size())));
        else if (pages.size() < 8) pages.push_back(pages[m.Below(pages.size())]);
        break;
    }
  }
  return tracking::EncodeFeatures(pages, "fuzz.dat", &s, &error);
}

Target TrackerDataTarget() {
  auto bytes = [](std::initializer_list<std::uint8_t> b) { return std::string(b.begin(), b.end()); };
  return {{bytes({0, 0, 0, 0}), bytes({0xff, 0xff, 0xff, 0xff}), bytes({0xff, 0xff, 0xff, 0x7f}),
           bytes({0x00, 0x00, 0x80, 0x7f}) /* inf */, bytes({0x00, 0x00, 0xc0, 0x7f}) /* nan */,
           bytes({0x99, 0x76, 0x96, 0x7e}) /* 1e38 */, bytes({0xc8}), bytes({0x00, 0x80}), bytes({0x10, 0x00, 0x00, 0x00}),
           bytes({0xff, 0xd8}) /* JPEG start */, bytes({0xff, 0xc0, 0x00, 0x11}) /* frame */, bytes({0xff, 0xd9}),
           bytes({0x01, 0x02}) /* version 1 */},
          // Most byte changes would only meet the checksum: keep the header
          // true to the payload so the page records are what is tried.
          [](std::string& s) {
            constexpr std::size_t kHeader = 28;
            if (s.size() < kHeader || s.compare(0, 8, "BKTRACK1") != 0) return;
            std::uint64_t size = s.size() - kHeader;
            std::memcpy(&s[16], &size, 8);
            std::uint32_t crc = Crc32(reinterpret_cast<const std::uint8_t*>(s.data()) + kHeader, size);
            std::memcpy(&s[24], &crc, 4);
          },
          [](const std::string& text) {
            std::vector<tracking::PageFeatures> pages;
            std::string error;
            Outcome o;
            o.loaded = tracking::ParseFeatures(text, "fuzz.dat", &pages, &error);
            if (!o.loaded) {
              o.errors.push_back(error);
              return o;
            }
            // What was accepted must be safe to recognise with.
            auto db = std::make_shared<tracking::PageDatabase>();
            cv::Mat frame(120, 160, CV_8UC1, cv::Scalar(90));
            for (auto& p : pages) {
              if (frame.empty() || p.reference.empty()) break;
              cv::Mat small;
              cv::resize(p.reference, small, cv::Size(std::min(100, p.reference.cols * 4), std::min(80, p.reference.rows * 4)));
              small.copyTo(frame(cv::Rect(20, 20, small.cols, small.rows)));
              tracking::TargetInfo t;
              t.name = p.name;
              db->Add(std::move(p), t);
            }
            db->BuildIndex();
            tracking::Recognizer recognizer(db);
            tracking::Detection d;
            recognizer.Detect(frame, &d);
            return o;
          },
          "fuzz.dat", MutateFeatures};
}

// ------------------------------------------------------------- the driver

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empty when the outcome is acceptable, else what is wrong with it.
std::string Check(const Target& t, const Outcome& o) {
  if (o.loaded) return {};
  if (o.errors.empty()) return "refused without an error";
  for (auto& e : o.errors) {
    if (e.empty()) return "an empty error";
    if (!t.fileName.empty() && e.find(t.fileName) == std::string::npos) return "an error that does not name the file: " + e;
  }
  return {};
}

int Main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: fuzz_inputs TARGET CORPUS_DIR RUNS [SEED] | fuzz_inputs TARGET --replay FILE...\n"
                 "targets: scene catalogue book script tracker_xml tracker_dat\n";
    return 2;
  }
  const std::string name = argv[1];
  const std::map<std::string, std::function<Target()>> targets = {
      {"scene", SceneTarget}, {"catalogue", CatalogueTarget}, {"book", BookTarget}, {"script", ScriptTarget},
      {"tracker_xml", TrackerListTarget}, {"tracker_dat", TrackerDataTarget}};
  auto it = targets.find(name);
  if (it == targets.end()) {
    std::cerr << "fuzz_inputs: unknown target " << name << "\n";
    return 2;
  }
  struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      for (auto& d : TempDirs()) fs::remove_all(d, ec);
    }
  } cleanup;
  Target target = it->second();

  std::vector<std::string> inputs;
  std::uint64_t runs = 0, seed = 1;
  bool replay = std::string(argv[2]) == "--replay";
  if (replay) {
    for (int i = 3; i < argc; ++i) inputs.push_back(ReadFile(argv[i]));
  } else {
    for (auto& e : fs::directory_iterator(argv[2]))
      if (e.is_regular_file()) inputs.push_back(ReadFile(e.path()));
    std::sort(inputs.begin(), inputs.end());  // the same order on every file system
    runs = std::strtoull(argv[3], nullptr, 10);
    if (argc > 4) seed = std::strtoull(argv[4], nullptr, 10);
    if (inputs.empty()) {
      std::cerr << "fuzz_inputs: no corpus in " << argv[2] << "\n";
      return 2;
    }
  }

  Mutator mutator(seed, target.dictionary);
  std::uint64_t loaded = 0, refused = 0;
  std::uint64_t total = replay ? inputs.size() : inputs.size() + runs;
  for (std::uint64_t i = 0; i < total; ++i) {
    // The corpus itself first, then its mutations.
    std::string input = i < inputs.size() ? inputs[i] : mutator.Mutate(inputs, target.structured);
    if (i >= inputs.size() && target.fixup) target.fixup(input);
    std::string problem;
    try {
      Outcome o = target.run(input);
      problem = Check(target, o);
      (o.loaded ? loaded : refused)++;
    } catch (const std::exception& e) {
      problem = std::string("an exception escaped: ") + e.what();
    } catch (...) {
      problem = "an exception escaped";
    }
    if (!problem.empty()) {
      fs::path saved = fs::current_path() / ("fuzz-" + name + "-failure-" + std::to_string(i));
      std::ofstream(saved, std::ios::binary) << input;
      std::cerr << "fuzz_inputs " << name << ": input " << i << " (seed " << seed << "): " << problem
                << "\nsaved as " << saved << "; replay with: fuzz_inputs " << name << " --replay " << saved << "\n";
      return 1;
    }
  }
  std::cout << "fuzz_inputs " << name << ": " << total << " inputs (seed " << seed << "): " << loaded << " loaded, "
            << refused << " refused with a clear error\n";
  return 0;
}

}  // namespace
}  // namespace bookar

int main(int argc, char** argv) { return bookar::Main(argc, argv); }
