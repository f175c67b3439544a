/*
 * Stores page targets as two files: an XML list of names, ids and sizes, and a binary file of
 * reference images, tracking points and features. LoadTrackerData reads the list first, because it
 * names the binary file, then checks that both hold the same pages in the same order. The binary
 * file is a header with version, size and checksum before a payload, which EncodeFeatures writes
 * and ParseFeatures reads field by field in the same order, so the two must change together.
 * Failures return false with a message in *error.
 */
#include "backends/tracking/tracker_data.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "backends/media/picture_header.h"
#include "backends/tracking/features.h"
#include "platform/file_read.h"
#include "platform/format.h"

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- .xml

std::string Escape(const std::string& s) {
  // Goes through the input once, so the ampersand of an entity it has just written is not escaped
  // again. XmlReader::Unescape reverses it and must know the same five entities.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

struct XmlElement {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  int line = 0;
  bool closing = false;      // </tag>
  bool selfClosing = false;  // <tag/>

  // Null means the attribute is absent, while an empty value gives a pointer to an empty string.
  // The pointer is into this element and ends with its next change.
  const std::string* Attr(const std::string& key) const {
    for (auto& [k, v] : attributes)
      if (k == key) return &v;
    return nullptr;
  }
};

// Just enough XML for the target list: elements with attributes, comments,
// the declaration. Anything else is an error with its line.
class XmlReader {
 public:
  XmlReader(std::string text, std::string file) : text_(std::move(text)), file_(std::move(file)) {}

  // False at the end of the text; sets error_ on malformed input.
  bool Next(XmlElement* e) {
    while (true) {
      SkipSpace();
      // The end of the text and an error both return false, so the caller has to ask Failed()
      // after the loop.
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] != '<') return Fail("text outside an element");
      if (StartsWith("<?")) {
        if (!SkipPast("?>")) return Fail("unterminated declaration");
        continue;
      }
      // Comments must be tested before the general "<!" case, which would match them too and
      // refuse them.
      if (StartsWith("<!--")) {
        if (!SkipPast("-->")) return Fail("unterminated comment");
        continue;
      }
      // Document types and CDATA end here, so a list cannot define entities of its own.
      if (StartsWith("<!")) return Fail("unsupported markup");
      break;
    }
    *e = XmlElement{};
    // Kept from the start of the element, since its attributes may run over several lines and move
    // line_ on.
    e->line = line_;
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '/') {
      e->closing = true;
      ++pos_;
    }
    e->tag = Name();
    if (e->tag.empty()) return Fail("element without a name");
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("unterminated element <" + e->tag + ">");
      if (text_[pos_] == '>') {
        ++pos_;
        return true;
      }
      if (StartsWith("/>")) {
        if (e->closing) return Fail("malformed closing element");
        e->selfClosing = true;
        pos_ += 2;
        return true;
      }
      std::string key = Name();
      if (key.empty()) return Fail("malformed attribute in <" + e->tag + ">");
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '=') return Fail("attribute " + key + " has no value");
      ++pos_;
      SkipSpace();
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
        return Fail("attribute " + key + " is not quoted");
      // The value ends at the same kind of quote that opened it, so the other kind may stand
      // inside it.
      char q = text_[pos_++];
      std::size_t end = text_.find(q, pos_);
      if (end == std::string::npos) return Fail("unterminated value of " + key);
      std::string raw = text_.substr(pos_, end - pos_);
      // The search for the closing quote jumped over the value, so its line breaks are counted
      // here to keep later error lines right.
      for (char c : raw)
        if (c == '\n') ++line_;
      pos_ = end + 1;
      std::string value;
      if (!Unescape(raw, &value)) return Fail("bad entity in value of " + key);
      // A repeated name is refused, because Attr would return the first value and hide the second.
      if (e->Attr(key)) return Fail("attribute " + key + " given twice");
      e->attributes.emplace_back(std::move(key), std::move(value));
    }
  }

  const std::string& Error() const { return error_; }
  bool Failed() const { return !error_.empty(); }
  // Returns false so that a caller can report and leave in one statement. The message must not be
  // empty, as Failed() goes by it.
  bool Fail(const std::string& what) {
    error_ = Cat(file_, ":", line_, ": ", what);
    return false;
  }
  bool FailAt(int line, const std::string& what) {
    error_ = Cat(file_, ":", line, ": ", what);
    return false;
  }

 private:
  // pos_ never passes the end of the text, which compare needs in order not to throw. Near the end
  // it compares fewer characters and gives false.
  bool StartsWith(const char* s) const { return text_.compare(pos_, std::strlen(s), s) == 0; }
  // Leaves pos_ where it was when the mark is not found; otherwise counts the lines it passes and
  // stops just behind the mark.
  bool SkipPast(const char* s) {
    std::size_t end = text_.find(s, pos_);
    if (end == std::string::npos) return false;
    for (std::size_t i = pos_; i < end; ++i)
      if (text_[i] == '\n') ++line_;
    pos_ = end + std::strlen(s);
    return true;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  // Returns an empty string, without moving, when no name character stands here; callers turn that
  // into an error.
  std::string Name() {
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
            text_[pos_] == '-' || text_[pos_] == ':' || text_[pos_] == '.'))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // Takes the five named entities and nothing else: a bare ampersand or a numeric reference makes
  // the value invalid.
  static bool Unescape(const std::string& raw, std::string* out) {
    static const std::array<std::pair<const char*, char>, 5> entities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        *out += raw[i++];
        continue;
      }
      bool found = false;
      for (auto& [name, c] : entities) {
        if (raw.compare(i, std::strlen(name), name) == 0) {
          *out += c;
          i += std::strlen(name);
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }

  std::string text_;
  std::string file_;
  std::size_t pos_ = 0;
  // Counts from 1. Code that moves pos_ over a line break has to raise this as well, or error
  // messages name the wrong line.
  int line_ = 1;
  std::string error_;
};

// std::from_chars ignores the locale, so the decimal point is a point on every system. The whole
// string must be used up: "0.21" passes, while "0.21m", " 0.21" and "+0.21" fail, as do infinity
// and NaN.
bool ParseNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  const char* b = s.data();
  auto res = std::from_chars(b, b + s.size(), *v);
  return res.ec == std::errc() && res.ptr == b + s.size() && std::isfinite(*v);
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string* out, std::string* error) {
  TaskResult<std::string> read = ReadRegularFile(path, maxBytes);
  *out = std::move(read).Value();
  if (read) return true;
  *error = Cat(path, ": cannot open the file: ", read.ErrorText());
  return false;
}

// Both limits are included; NaN fails both comparisons and so is out of range.
bool SizeInRange(double m) { return m >= kMinTargetSizeM && m <= kMaxTargetSizeM; }

// ---------------------------------------------------------------- .dat

constexpr char kMagic[8] = {'B', 'K', 'T', 'R', 'A', 'C', 'K', '1'};
// 28 bytes. The payload starts here and its size is the file size less this, so a field added to
// the header in EncodeFeatures must be added to this sum.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8 + 4;  // magic, version, flags, size, crc

// The table is built on the first call, and C++ makes that initialization safe between threads.
// Empty input gives 0.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

class Writer {
 public:
  template <typename T>
  void Put(T v) {
    // Copies the bytes as they lie in memory, so T must be a plain number type. Callers mostly
    // spell T out, because the type of an expression would otherwise decide the width in the file.
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the format is little-endian, as every target is
    buf.insert(buf.end(), b, b + sizeof(T));
  }
  void Bytes(const void* p, std::size_t n) {
    auto* c = static_cast<const std::uint8_t*>(p);
    buf.insert(buf.end(), c, c + n);
  }
  // A 32-bit length and then the bytes, with no terminator; Reader::Str expects the same.
  void Str(const std::string& s) {
    Put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  std::vector<std::uint8_t> buf;
};

// Bounds-checked reads: a damaged file ends in an error, never in a read past
// the buffer or a huge allocation.
class Reader {
 public:
  // Keeps the pointer without owning the bytes, so the buffer must outlive the reader.
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  template <typename T>
  bool Get(T* v) {
    // pos_ stays at or below n_, so the subtraction cannot wrap. Adding the size to pos_ and
    // comparing could overflow for a huge length.
    if (n_ - pos_ < sizeof(T)) return false;
    std::memcpy(v, p_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool Bytes(void* dst, std::size_t n) {
    if (n_ - pos_ < n) return false;
    std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  // The length is held against maxLen and the bytes left before the string is filled, so a false
  // length cannot cause a large allocation.
  bool Str(std::string* s, std::size_t maxLen) {
    std::uint32_t len;
    if (!Get(&len) || len > maxLen || n_ - pos_ < len) return false;
    s->assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return true;
  }
  std::size_t Remaining() const { return n_ - pos_; }
  const std::uint8_t* Here() const { return p_ + pos_; }
  // Does no check of its own: the caller must have compared n with Remaining() first, as
  // ParseFeatures does for the picture.
  void Skip(std::size_t n) { pos_ += n; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

constexpr std::size_t kKeypointBytes = 2 * 4 + 1;  // x, y, size, angle, view
// Ties the stored layout to the size given in the headers, so a change to one without the other
// does not compile.
static_assert(kKeypointBytes + kDescriptorBytes == kStoredFeatureBytes);

// Both the writer and the reader apply this, so a file that was written can be read back. The
// limits are included, and NaN coordinates fail.
bool TrackPointInside(cv::Point2f q, cv::Size level) {
  const float b = kTrackPointBorder;
  return q.x >= b && q.y >= b && q.x <= level.width - 1 - b && q.y <= level.height - 1 - b;
}

// A non-negative value in steps of 1/scale, as 16 bits.
std::uint16_t Quantise(float v, float scale) {
  // With a scale of 16, 10.3 becomes 165 and reads back as 10.3125. Negative values become 0, and
  // values above 65535 / 16, about 4095.9, are held at the top.
  return static_cast<std::uint16_t>(std::clamp(std::lround(v * scale), 0l, 65535l));
}

std::string VersionProblem(std::uint32_t version) {
  return Cat("tracker data version ", version, " is not supported (this build reads version ", kDatVersion,
             "); the data must be rebuilt from its page images");
}

// The version in a tracker data file's header, 0 when it has none.
std::uint32_t StoredVersion(const std::string& bytes) {
  // Looks past the magic at the version without checking the rest, so that LoadTrackerData can
  // tell a file of another version from a damaged one.
  std::uint32_t version = 0;
  if (bytes.size() >= kHeaderSize && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0)
    std::memcpy(&version, bytes.data() + sizeof kMagic, sizeof version);
  return version;
}

// The command that makes a data set's .dat again from its page images.
std::string RebuildCommand(const TrackerData& data) {
  // Image names are taken relative to the list's folder, which is put in front of them so that the
  // command works from the current directory.
  const fs::path dir = fs::path(data.xmlPath).parent_path();
  std::string cmd = Cat("bookar tracker build --name ", data.list.name.empty() ? fs::path(data.xmlPath).stem().string()
                                                                                : data.list.name,
                        " --out ", dir.empty() ? "." : dir.string());
  if (!data.list.targets.empty()) cmd += Cat(" --width ", FormatNumber(data.list.targets[0].width));
  constexpr std::size_t kShown = 12;
  const auto& targets = data.list.targets;
  // Up to 12 images are listed in full. Longer lists show the first three and a note with the
  // total: 40 targets give three paths and "all 40 page images".
  for (std::size_t i = 0; i < targets.size() && (targets.size() <= kShown || i < 3); ++i) {
    const fs::path image(targets[i].image);
    cmd += " " + (image.is_absolute() ? image : dir / image).string();
  }
  if (targets.size() > kShown) cmd += Cat(" ... (all ", targets.size(), " page images, in the order of ", data.xmlPath, ")");
  return cmd;
}

}  // namespace

// Swaps .dat for .xml and appends .xml to other names, so "book", "book.dat" and "book.xml" lead
// to the same list. Since it appends, "book.v2" becomes "book.v2.xml" and keeps its full name.
std::string XmlPathFor(const std::string& path) {
  fs::path p(path);
  if (p.extension() == ".xml") return path;
  if (p.extension() == ".dat") return p.replace_extension(".xml").string();
  return path + ".xml";
}

std::string DatPathFor(const std::string& path) {
  fs::path p(path);
  if (p.extension() == ".dat") return path;
  if (p.extension() == ".xml") return p.replace_extension(".dat").string();
  return path + ".dat";
}

bool WriteTargetList(const std::string& path, const TargetList& list, std::string* error) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<TrackerData name=\"" << Escape(list.name) << "\" version=\"" << kDatVersion
      << "\" dat=\"" << Escape(list.datFile) << "\">\n";
  for (auto& t : list.targets) {
    out << "  <ImageTarget name=\"" << Escape(t.name) << "\" id=\"" << Escape(t.id)
        << "\" image=\"" << Escape(t.image) << "\" width=\"" << FormatNumber(t.width)
        << "\" height=\"" << FormatNumber(t.height) << "\"";
    // A negative quality means there is none, and the attribute is left out.
    if (t.quality >= 0) out << " quality=\"" << t.quality << "\"";
    out << "/>\n";
  }
  out << "</TrackerData>\n";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // Flushing here brings out errors such as a full disk before success is reported; the destructor
  // would swallow them.
  if (!f || !(f << out.str()) || !f.flush()) {
    *error = Cat(path, ": cannot write the file");
    return false;
  }
  return true;
}

bool ReadTargetList(const std::string& path, TargetList* list, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, kMaxTrackerListBytes, &text, error)) return false;
  return ParseTargetList(text, path, list, error);
}

// Moves through three states: before the root, inside it and after it. Targets are added to *list
// as they are read, so after a failure it may hold part of them.
bool ParseTargetList(const std::string& text, const std::string& path, TargetList* list, std::string* error) {
  XmlReader xml(text, path);
  XmlElement e;
  *list = TargetList{};
  bool inRoot = false, sawRoot = false, closedRoot = false;
  while (xml.Next(&e)) {
    if (closedRoot) return (*error = Cat(path, ":", e.line, ": content after </TrackerData>"), false);
    if (!inRoot) {
      if (e.tag != "TrackerData" || e.closing) {
        *error = Cat(path, ":", e.line, ": not a tracker data list (expected <TrackerData>, found <",
                     e.tag, ">)");
        return false;
      }
      sawRoot = true;
      // The version may be missing, and older ones are accepted here, while ParseFeatures wants
      // the binary file to match exactly.
      if (auto* v = e.Attr("version")) {
        double ver;
        if (!ParseNumber(*v, &ver) || ver < 1 || ver > kDatVersion) {
          *error = Cat(path, ":", e.line, ": version ", *v, " is not supported (this build reads ",
                       kDatVersion, ")");
          return false;
        }
      }
      if (auto* v = e.Attr("name")) list->name = *v;
      if (auto* v = e.Attr("dat")) list->datFile = *v;
      // A self-closing root is a valid list with no targets.
      if (e.selfClosing) closedRoot = true;
      else inRoot = true;
      continue;
    }
    if (e.closing) {
      if (e.tag != "TrackerData") {
        *error = Cat(path, ":", e.line, ": unexpected </", e.tag, ">");
        return false;
      }
      inRoot = false;
      closedRoot = true;
      continue;
    }
    // Targets must be self-closing; one with a separate closing element is refused.
    if (e.tag != "ImageTarget" || !e.selfClosing) {
      *error = Cat(path, ":", e.line, ": unexpected <", e.tag, "> (expected <ImageTarget .../>)");
      return false;
    }
    TargetInfo t;
    // An empty value counts as missing, so a target has a name and an image.
    auto need = [&](const char* key, std::string* out) {
      const std::string* v = e.Attr(key);
      if (!v || v->empty()) {
        *error = Cat(path, ":", e.line, ": ImageTarget has no ", key);
        return false;
      }
      *out = *v;
      return true;
    };
    std::string w, h;
    if (!need("name", &t.name) || !need("image", &t.image) || !need("width", &w)) return false;
    if (auto* v = e.Attr("id")) t.id = *v;
    // The default id is the target's place counted from 1: the third target without an id gets
    // "3".
    if (t.id.empty()) t.id = std::to_string(list->targets.size() + 1);
    if (!ParseNumber(w, &t.width) || !SizeInRange(t.width)) {
      *error = Cat(path, ":", e.line, ": width of ", t.name, " is not ", kMinTargetSizeM, " to ", kMaxTargetSizeM,
                   " metres: ", w);
      return false;
    }
    if (auto* v = e.Attr("height")) {
      if (!ParseNumber(*v, &t.height) || !SizeInRange(t.height)) {
        *error = Cat(path, ":", e.line, ": height of ", t.name, " is not ", kMinTargetSizeM, " to ",
                     kMaxTargetSizeM, " metres: ", *v);
        return false;
      }
    } else {
      // Zero marks the height as unknown until LoadTrackerData has the reference image.
      t.height = 0;  // taken from the page's aspect when the features are loaded
    }
    if (auto* v = e.Attr("quality")) {
      double q;
      if (!ParseNumber(*v, &q) || q < 0 || q > 100) {
        *error = Cat(path, ":", e.line, ": quality of ", t.name, " is not 0 to 100: ", *v);
        return false;
      }
      // Fractions are cut off, so 87.9 becomes 87.
      t.quality = static_cast<int>(q);
    }
    for (auto& other : list->targets) {
      if (other.name == t.name) {
        *error = Cat(path, ":", e.line, ": target name ", t.name, " is used twice");
        return false;
      }
    }
    list->targets.push_back(std::move(t));
  }
  // Must come before the checks below: a syntax error also ends the loop early and would be
  // reported as a missing or unclosed root.
  if (xml.Failed()) {
    *error = xml.Error();
    return false;
  }
  if (!sawRoot) {
    *error = Cat(path, ": not a tracker data list (no <TrackerData>)");
    return false;
  }
  if (inRoot) {
    *error = Cat(path, ": <TrackerData> is not closed (the file is cut short)");
    return false;
  }
  // Just the file name is kept, because LoadTrackerData joins it to the list's folder.
  if (list->datFile.empty()) list->datFile = fs::path(DatPathFor(path)).filename().string();
  return true;
}

bool WriteFeatures(const std::string& path, const std::vector<PageFeatures>& pages,
                   std::string* error) {
  std::string bytes;
  // Encoding comes before opening, which empties the file, so a page that cannot be stored leaves
  // an existing file untouched.
  if (!EncodeFeatures(pages, path, &bytes, error)) return false;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f || !f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !f.flush()) {
    *error = Cat(path, ": cannot write the file");
    return false;
  }
  return true;
}

// Builds the payload first, because the header in front of it needs its size and checksum. *out is
// set at the very end, so a failure leaves it alone. What ParseFeatures would refuse is refused
// here with the page's name.
bool EncodeFeatures(const std::vector<PageFeatures>& pages, const std::string& path, std::string* out,
                    std::string* error) {
  auto fail = [&](const PageFeatures& p, const std::string& what) {
    *error = Cat(path, ": page ", p.name, " ", what);
    return false;
  };
  Writer w;
  w.Put<std::uint32_t>(static_cast<std::uint32_t>(pages.size()));
  for (auto& p : pages) {
    w.Str(p.name);
    std::vector<std::uint8_t> jpeg;
    if (p.reference.empty() || p.reference.type() != CV_8UC1 || p.reference.cols > kMaxReferenceSide ||
        p.reference.rows > kMaxReferenceSide ||
        !EncodeReference(p.reference, &jpeg))
      return fail(p, Cat("has no grey reference image of 1 to ", kMaxReferenceSide, " pixels a side"));
    // Sides are stored in 16 bits and coordinates in sixteenths, which bounds how far
    // kMaxReferenceSide may be raised.
    w.Put<std::uint16_t>(static_cast<std::uint16_t>(p.reference.cols));
    w.Put<std::uint16_t>(static_cast<std::uint16_t>(p.reference.rows));
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(jpeg.size()));
    w.Bytes(jpeg.data(), jpeg.size());

    // Tracking points per pyramid level, found now when the page has none.
    const std::vector<cv::Mat> pyramid = ReferencePyramid(p.reference);
    std::vector<std::vector<cv::Point2f>> found;
    const auto* track = &p.trackPoints;
    // A different number of levels means the stored points do not fit this pyramid, so they are
    // found again for the whole page. track points into found, which must live as long.
    if (p.trackPoints.size() != pyramid.size()) {
      for (const cv::Mat& level : pyramid) found.push_back(FindTrackPoints(level));
      track = &found;
    }
    w.Put<std::uint8_t>(static_cast<std::uint8_t>(pyramid.size()));
    for (std::size_t l = 0; l < pyramid.size(); ++l) {
      const auto& pts = (*track)[l];
      // The count is written as one byte, so kMaxTrackPoints must not go above 255.
      if (pts.size() > kMaxTrackPoints) return fail(p, "has too many tracking points");
      w.Put<std::uint8_t>(static_cast<std::uint8_t>(pts.size()));
      for (const cv::Point2f& q : pts) {
        if (!TrackPointInside(q, pyramid[l].size())) return fail(p, "has a tracking point outside its pyramid level");
        w.Put(Quantise(q.x, 16));
        w.Put(Quantise(q.y, 16));
      }
    }

    if (static_cast<int>(p.keypoints.size()) != p.descriptors.rows ||
        (p.descriptors.rows > 0 && (p.descriptors.cols != kDescriptorBytes ||
                                    p.descriptors.type() != CV_8UC1)))
      return fail(p, "has inconsistent features");
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(p.keypoints.size()));
    for (auto& k : p.keypoints) {
      // Written as a negated test so that NaN, which fails every comparison, is refused as well.
      if (!(k.x >= 0 && k.y >= 0 && k.x < p.reference.cols && k.y < p.reference.rows))
        return fail(p, "has a keypoint outside the page");
      if (!(k.size >= 0 && k.size <= kMaxKeypointSize) || !std::isfinite(k.angle))
        return fail(p, "has a keypoint whose size or angle cannot be stored");
      w.Put(Quantise(k.x, 16));
      w.Put(Quantise(k.y, 16));
      w.Put(Quantise(k.size, 4));
      // Brings the angle into 0 to 360 for either sign: -90 becomes 270, stored as 270 * 65536 /
      // 360 = 49152.
      const double turn = std::fmod(std::fmod(static_cast<double>(k.angle), 360.0) + 360.0, 360.0);
      // An angle just below a full turn can round up to 65536; the mask turns that into 0, which
      // is the same direction.
      w.Put<std::uint16_t>(static_cast<std::uint16_t>(std::lround(turn * 65536 / 360) & 0xFFFF));
      w.Put(k.view);
    }
    // Copied row by row, because the rows of a cv::Mat need not lie next to each other in memory.
    for (int r = 0; r < p.descriptors.rows; ++r) w.Bytes(p.descriptors.ptr(r), kDescriptorBytes);
  }
  Writer head;
  head.Bytes(kMagic, sizeof kMagic);
  head.Put<std::uint32_t>(kDatVersion);
  head.Put<std::uint32_t>(0);  // flags
  head.Put<std::uint64_t>(w.buf.size());
  head.Put<std::uint32_t>(Crc32(w.buf.data(), w.buf.size()));
  out->assign(head.buf.begin(), head.buf.end());
  out->append(w.buf.begin(), w.buf.end());
  return true;
}

bool ReadFeatures(const std::string& path, std::vector<PageFeatures>* pages, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, kMaxTrackerDataBytes, &bytes, error)) return false;
  return ParseFeatures(bytes, path, pages, error);
}

bool ParseFeatures(const std::string& bytes, const std::string& path, std::vector<PageFeatures>* pages,
                   std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = Cat(path, ": ", what);
    return false;
  };
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return fail("not a tracker data file (unknown header)");
  // The size test above covers the whole header, so these reads cannot fail and their results are
  // not looked at.
  Reader head(reinterpret_cast<const std::uint8_t*>(bytes.data()) + sizeof kMagic,
              kHeaderSize - sizeof kMagic);
  std::uint32_t version = 0, flags = 0, crc = 0;
  std::uint64_t size = 0;
  head.Get(&version);
  head.Get(&flags);
  head.Get(&size);
  head.Get(&crc);
  // Tested before size and checksum, so that a file of another version is reported as such and not
  // as damaged.
  if (version != kDatVersion)
    return fail(Cat(VersionProblem(version), " with `bookar tracker build`"));
  if (size != bytes.size() - kHeaderSize)
    return fail(Cat("the file is damaged: ", bytes.size() - kHeaderSize, " bytes of data where the header says ",
                    size));
  auto* payload = reinterpret_cast<const std::uint8_t*>(bytes.data()) + kHeaderSize;
  if (Crc32(payload, size) != crc) return fail("the file is damaged (checksum mismatch)");

  Reader r(payload, size);
  const char* cut = "the file is damaged (its page data is cut short)";
  const int views = FrontalViewCount() + static_cast<int>(TrainingViews().size());
  std::uint32_t count;
  if (!r.Get(&count) || count > 1'000'000) return fail(cut);
  pages->clear();
  // The count comes from the file, so the reservation is capped; the vector grows if there really
  // are more pages.
  pages->reserve(std::min<std::uint32_t>(count, 4096));
  // Notes where a picture lies in the input for decoding at the end. The pointers are into bytes,
  // which outlives this call.
  struct Picture {
    const std::uint8_t* bytes;
    std::size_t size;
    int width, height;
  };
  std::vector<Picture> pictures;
  for (std::uint32_t i = 0; i < count; ++i) {
    PageFeatures p;
    std::uint16_t w, h;
    std::uint32_t jpegSize, n;
    if (!r.Str(&p.name, 4096) || !r.Get(&w) || !r.Get(&h) || !r.Get(&jpegSize) || jpegSize > r.Remaining())
      return fail(cut);
    if (p.name.empty()) return fail(Cat("page ", i + 1, " has no name"));
    if (w < 1 || h < 1 || w > kMaxReferenceSide || h > kMaxReferenceSide)
      return fail(Cat("the reference image of page ", p.name, " is ", w, "x", h, " pixels (1 to ",
                      kMaxReferenceSide, " on a side)"));
    // The picture's own header must agree before it is decoded.
    int pw = 0, ph = 0;
    if (!PictureHeaderSize(r.Here(), jpegSize, pw, ph) || pw != w || ph != h)
      return fail(Cat("the reference image of page ", p.name, " is damaged"));
    pictures.push_back({r.Here(), jpegSize, w, h});
    r.Skip(jpegSize);

    // One list of tracking points per level of the pyramid the loader makes.
    const std::vector<cv::Size> levels = ReferencePyramidSizes(cv::Size(w, h));
    std::uint8_t levelCount;
    if (!r.Get(&levelCount)) return fail(cut);
    if (levelCount != levels.size())
      return fail(Cat("page ", p.name, " has tracking points for ", int(levelCount), " pyramid levels where its ",
                      w, "x", h, " reference has ", levels.size()));
    for (const cv::Size& level : levels) {
      std::uint8_t m;
      // A point takes two 16-bit numbers, 4 bytes. Checking them together here is why the reads in
      // the loop need no check.
      if (!r.Get(&m) || m > kMaxTrackPoints || std::size_t{m} * 4 > r.Remaining()) return fail(cut);
      auto& pts = p.trackPoints.emplace_back(m);
      for (cv::Point2f& q : pts) {
        std::uint16_t x = 0, y = 0;
        r.Get(&x);
        r.Get(&y);
        q = {x / 16.f, y / 16.f};
        if (!TrackPointInside(q, level))
          return fail(Cat("a tracking point of page ", p.name, " lies outside its pyramid level"));
      }
    }

    // The product is made in 64 bits, since a large n would overflow 32. It covers keypoints and
    // descriptors at once, so the reads below stay within the payload.
    if (!r.Get(&n) || static_cast<std::uint64_t>(n) * (kKeypointBytes + kDescriptorBytes) > r.Remaining())
      return fail(cut);
    p.keypoints.resize(n);
    for (auto& k : p.keypoints) {
      std::uint16_t x = 0, y = 0, sz = 0, angle = 0;
      r.Get(&x);
      r.Get(&y);
      r.Get(&sz);
      r.Get(&angle);
      r.Get(&k.view);
      // Rounding to sixteenths can lift a coordinate onto the page's far edge: 799.98 is stored as
      // 12800 and returns as 800. That is why the check below allows x equal to the width.
      k.x = x / 16.f;
      k.y = y / 16.f;
      k.size = sz / 4.f;
      k.angle = static_cast<float>(angle * (360.0 / 65536));
      // The recognizer indexes training views and places keypoints on the
      // page: each is checked here, once, not trusted there.
      if (k.x > w || k.y > h) return fail(Cat("a keypoint of page ", p.name, " lies outside the page"));
      if (k.view >= views)
        return fail(Cat("a keypoint of page ", p.name, " names training view ", int(k.view), " (this build has ",
                        views, ")"));
    }
    p.descriptors.create(static_cast<int>(n), kDescriptorBytes, CV_8UC1);
    for (std::uint32_t k = 0; k < n; ++k) r.Bytes(p.descriptors.ptr(static_cast<int>(k)), kDescriptorBytes);
    pages->push_back(std::move(p));
  }
  if (r.Remaining() != 0) return fail("the file is damaged (data after the last page)");
  // The pictures last, on as many threads as OpenCV may use (one in the
  // evaluation): decoding them is most of a load.
  const int n = static_cast<int>(pages->size());
  // Hands out page numbers, so a page is decoded by one thread, which writes to that page alone;
  // no lock is needed.
  std::atomic<int> next{0};
  auto decode = [&] {
    for (int i; (i = next++) < n;) {
      const Picture& pic = pictures[i];
      // An exception leaving a thread's function would end the program. A failed picture is left
      // empty instead and found after the join.
      try {
        // Wraps the bytes without copying them. The cast is needed because cv::Mat takes a
        // non-const pointer; imdecode just reads.
        const cv::Mat bytes(1, static_cast<int>(pic.size), CV_8UC1, const_cast<std::uint8_t*>(pic.bytes));
        (*pages)[i].reference = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
      } catch (const cv::Exception&) {
        (*pages)[i].reference.release();
      }
    }
  };
  // One thread per 8 pages, at most 8: 40 pages use up to 5, and fewer than 16 are decoded by the
  // calling thread alone.
  const int threads = std::min({cv::getNumThreads(), n / 8, 8});
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(decode);
  decode();
  // The threads use local variables by reference and fill *pages, so they must finish before the
  // results are checked or the function returns.
  for (auto& t : pool) t.join();
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const cv::Mat& ref = (*pages)[i].reference;
    if (ref.empty() || ref.cols != pictures[i].width || ref.rows != pictures[i].height) {
      // Copied first, because clearing the pages destroys the name the message needs.
      const std::string name = (*pages)[i].name;
      pages->clear();
      return fail(Cat("the reference image of page ", name, " is damaged"));
    }
  }
  return true;
}

bool LoadTrackerData(const std::string& path, TrackerData* data, std::string* error) {
  *data = TrackerData{};
  data->xmlPath = XmlPathFor(path);
  if (!ReadTargetList(data->xmlPath, &data->list, error)) return false;
  // The name is taken from the list's folder; an absolute path in the list replaces the folder.
  fs::path dat = fs::path(data->xmlPath).parent_path() / data->list.datFile;
  std::string bytes;
  if (!ReadWholeFile(dat.string(), kMaxTrackerDataBytes, &bytes, error)) return false;
  if (!ParseFeatures(bytes, dat.string(), &data->pages, error)) {
    // Replaces the general message with one that holds the full rebuild command, which can be put
    // together here because the list has been read.
    if (const std::uint32_t v = StoredVersion(bytes); v != 0 && v != kDatVersion)
      *error = Cat(dat.string(), ": ", VersionProblem(v), ": ", RebuildCommand(*data));
    return false;
  }
  if (data->pages.size() != data->list.targets.size()) {
    *error = Cat(dat.string(), ": holds ", data->pages.size(), " pages where ", data->xmlPath,
                 " lists ", data->list.targets.size(), " (rebuild the tracker data)");
    return false;
  }
  // Pages and targets are matched by position and the names must agree, so later code may use one
  // index for both.
  for (std::size_t i = 0; i < data->pages.size(); ++i) {
    auto& t = data->list.targets[i];
    auto& p = data->pages[i];
    if (p.name != t.name) {
      *error = Cat(dat.string(), ": page ", i + 1, " is ", p.name, " where ", data->xmlPath,
                   " lists ", t.name, " (rebuild the tracker data)");
      return false;
    }
    // Fills in a height the list left out, from the picture's aspect: a width of 0.21 with an
    // 840x1188 reference gives 0.297.
    if (t.height <= 0) t.height = t.width * p.reference.rows / std::max(1, p.reference.cols);
  }
  return true;
}

}  // namespace bookar::tracking
