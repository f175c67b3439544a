#include "backends/tracking/tracker_data.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] != '<') return Fail("text outside an element");
      if (StartsWith("<?")) {
        if (!SkipPast("?>")) return Fail("unterminated declaration");
        continue;
      }
      if (StartsWith("<!--")) {
        if (!SkipPast("-->")) return Fail("unterminated comment");
        continue;
      }
      if (StartsWith("<!")) return Fail("unsupported markup");
      break;
    }
    *e = XmlElement{};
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
      char q = text_[pos_++];
      std::size_t end = text_.find(q, pos_);
      if (end == std::string::npos) return Fail("unterminated value of " + key);
      std::string raw = text_.substr(pos_, end - pos_);
      for (char c : raw)
        if (c == '\n') ++line_;
      pos_ = end + 1;
      std::string value;
      if (!Unescape(raw, &value)) return Fail("bad entity in value of " + key);
      if (e->Attr(key)) return Fail("attribute " + key + " given twice");
      e->attributes.emplace_back(std::move(key), std::move(value));
    }
  }

  const std::string& Error() const { return error_; }
  bool Failed() const { return !error_.empty(); }
  bool Fail(const std::string& what) {
    error_ = Cat(file_, ":", line_, ": ", what);
    return false;
  }
  bool FailAt(int line, const std::string& what) {
    error_ = Cat(file_, ":", line, ": ", what);
    return false;
  }

 private:
  bool StartsWith(const char* s) const { return text_.compare(pos_, std::strlen(s), s) == 0; }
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
  std::string Name() {
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
            text_[pos_] == '-' || text_[pos_] == ':' || text_[pos_] == '.'))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }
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
  int line_ = 1;
  std::string error_;
};

bool ParseNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  const char* b = s.data();
  auto res = std::from_chars(b, b + s.size(), *v);
  return res.ec == std::errc() && res.ptr == b + s.size() && std::isfinite(*v);
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string* out, std::string* error) {
  std::string why;
  if (ReadRegularFile(path, maxBytes, *out, why)) return true;
  *error = Cat(path, ": cannot open the file: ", why);
  return false;
}

bool SizeInRange(double m) { return m >= kMinTargetSizeM && m <= kMaxTargetSizeM; }

// ---------------------------------------------------------------- .dat

constexpr char kMagic[8] = {'B', 'K', 'T', 'R', 'A', 'C', 'K', '1'};
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8 + 4;  // magic, version, flags, size, crc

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
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the format is little-endian, as every target is
    buf.insert(buf.end(), b, b + sizeof(T));
  }
  void Bytes(const void* p, std::size_t n) {
    auto* c = static_cast<const std::uint8_t*>(p);
    buf.insert(buf.end(), c, c + n);
  }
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
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  template <typename T>
  bool Get(T* v) {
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
  bool Str(std::string* s, std::size_t maxLen) {
    std::uint32_t len;
    if (!Get(&len) || len > maxLen || n_ - pos_ < len) return false;
    s->assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return true;
  }
  std::size_t Remaining() const { return n_ - pos_; }
  const std::uint8_t* Here() const { return p_ + pos_; }
  void Skip(std::size_t n) { pos_ += n; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

constexpr std::size_t kKeypointBytes = 4 * 5 + 2 + 1;

}  // namespace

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
    if (t.quality >= 0) out << " quality=\"" << t.quality << "\"";
    out << "/>\n";
  }
  out << "</TrackerData>\n";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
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
    if (e.tag != "ImageTarget" || !e.selfClosing) {
      *error = Cat(path, ":", e.line, ": unexpected <", e.tag, "> (expected <ImageTarget .../>)");
      return false;
    }
    TargetInfo t;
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
      t.height = 0;  // taken from the page's aspect when the features are loaded
    }
    if (auto* v = e.Attr("quality")) {
      double q;
      if (!ParseNumber(*v, &q) || q < 0 || q > 100) {
        *error = Cat(path, ":", e.line, ": quality of ", t.name, " is not 0 to 100: ", *v);
        return false;
      }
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
  if (list->datFile.empty()) list->datFile = fs::path(DatPathFor(path)).filename().string();
  return true;
}

bool WriteFeatures(const std::string& path, const std::vector<PageFeatures>& pages,
                   std::string* error) {
  std::string bytes;
  if (!EncodeFeatures(pages, path, &bytes, error)) return false;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f || !f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !f.flush()) {
    *error = Cat(path, ": cannot write the file");
    return false;
  }
  return true;
}

bool EncodeFeatures(const std::vector<PageFeatures>& pages, const std::string& path, std::string* out,
                    std::string* error) {
  Writer w;
  w.Put<std::uint32_t>(static_cast<std::uint32_t>(pages.size()));
  for (auto& p : pages) {
    w.Str(p.name);
    std::vector<std::uint8_t> png;
    if (p.reference.empty() || p.reference.type() != CV_8UC1 ||
        !cv::imencode(".png", p.reference, png)) {
      *error = Cat(path, ": page ", p.name, " has no grey reference image");
      return false;
    }
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(p.reference.cols));
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(p.reference.rows));
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(png.size()));
    w.Bytes(png.data(), png.size());
    if (static_cast<int>(p.keypoints.size()) != p.descriptors.rows ||
        (p.descriptors.rows > 0 && (p.descriptors.cols != kDescriptorBytes ||
                                    p.descriptors.type() != CV_8UC1))) {
      *error = Cat(path, ": page ", p.name, " has inconsistent features");
      return false;
    }
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(p.keypoints.size()));
    for (auto& k : p.keypoints) {
      w.Put(k.x);
      w.Put(k.y);
      w.Put(k.size);
      w.Put(k.angle);
      w.Put(k.response);
      w.Put(k.octave);
      w.Put(k.view);
    }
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
  Reader head(reinterpret_cast<const std::uint8_t*>(bytes.data()) + sizeof kMagic,
              kHeaderSize - sizeof kMagic);
  std::uint32_t version = 0, flags = 0, crc = 0;
  std::uint64_t size = 0;
  head.Get(&version);
  head.Get(&flags);
  head.Get(&size);
  head.Get(&crc);
  if (version != kDatVersion)
    return fail(Cat("version ", version, " is not supported (this build reads ", kDatVersion, ")"));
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
  pages->reserve(std::min<std::uint32_t>(count, 4096));
  for (std::uint32_t i = 0; i < count; ++i) {
    PageFeatures p;
    std::uint32_t w, h, pngSize, n;
    if (!r.Str(&p.name, 4096) || !r.Get(&w) || !r.Get(&h) || !r.Get(&pngSize) ||
        pngSize > r.Remaining())
      return fail(cut);
    if (p.name.empty()) return fail(Cat("page ", i + 1, " has no name"));
    if (w < 1 || h < 1 || w > kMaxReferenceSide || h > kMaxReferenceSide)
      return fail(Cat("the reference image of page ", p.name, " is ", w, "x", h, " pixels (1 to ",
                      kMaxReferenceSide, " on a side)"));
    // The picture's own header must agree before it is decoded.
    int pw = 0, ph = 0;
    if (!PictureHeaderSize(r.Here(), pngSize, pw, ph) || pw != static_cast<int>(w) || ph != static_cast<int>(h))
      return fail(Cat("the reference image of page ", p.name, " is damaged"));
    std::vector<std::uint8_t> png(r.Here(), r.Here() + pngSize);
    r.Skip(pngSize);
    try {
      p.reference = cv::imdecode(png, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
      p.reference.release();
    }
    if (p.reference.empty() || p.reference.cols != static_cast<int>(w) ||
        p.reference.rows != static_cast<int>(h))
      return fail(Cat("the reference image of page ", p.name, " is damaged"));
    if (!r.Get(&n) || static_cast<std::uint64_t>(n) * (kKeypointBytes + kDescriptorBytes) > r.Remaining())
      return fail(cut);
    p.keypoints.resize(n);
    for (auto& k : p.keypoints) {
      r.Get(&k.x);
      r.Get(&k.y);
      r.Get(&k.size);
      r.Get(&k.angle);
      r.Get(&k.response);
      r.Get(&k.octave);
      r.Get(&k.view);
      if (!std::isfinite(k.x) || !std::isfinite(k.y) || k.x < -1 || k.y < -1 || k.x > w + 1 ||
          k.y > h + 1)
        return fail(Cat("a keypoint of page ", p.name, " lies outside the page"));
      // The recognizer bins angles, indexes training views and scales by
      // size: each is checked here, once, not trusted there.
      if (!std::isfinite(k.angle) || k.angle < 0 || k.angle > 360)
        return fail(Cat("a keypoint of page ", p.name, " has an angle outside 0 to 360 degrees"));
      if (!std::isfinite(k.size) || k.size < 0 || k.size > 4 * kMaxReferenceSide)
        return fail(Cat("a keypoint of page ", p.name, " has a size outside 0 to ", 4 * kMaxReferenceSide));
      if (!std::isfinite(k.response))
        return fail(Cat("a keypoint of page ", p.name, " has a response that is not a number"));
      if (k.octave < 0 || k.octave > 31)
        return fail(Cat("a keypoint of page ", p.name, " has an octave outside 0 to 31"));
      if (k.view >= views)
        return fail(Cat("a keypoint of page ", p.name, " names training view ", int(k.view), " (this build has ",
                        views, ")"));
    }
    p.descriptors.create(static_cast<int>(n), kDescriptorBytes, CV_8UC1);
    for (std::uint32_t k = 0; k < n; ++k) r.Bytes(p.descriptors.ptr(static_cast<int>(k)), kDescriptorBytes);
    pages->push_back(std::move(p));
  }
  if (r.Remaining() != 0) return fail("the file is damaged (data after the last page)");
  return true;
}

bool LoadTrackerData(const std::string& path, TrackerData* data, std::string* error) {
  *data = TrackerData{};
  data->xmlPath = XmlPathFor(path);
  if (!ReadTargetList(data->xmlPath, &data->list, error)) return false;
  fs::path dat = fs::path(data->xmlPath).parent_path() / data->list.datFile;
  if (!ReadFeatures(dat.string(), &data->pages, error)) return false;
  if (data->pages.size() != data->list.targets.size()) {
    *error = Cat(dat.string(), ": holds ", data->pages.size(), " pages where ", data->xmlPath,
                 " lists ", data->list.targets.size(), " (rebuild the tracker data)");
    return false;
  }
  for (std::size_t i = 0; i < data->pages.size(); ++i) {
    auto& t = data->list.targets[i];
    auto& p = data->pages[i];
    if (p.name != t.name) {
      *error = Cat(dat.string(), ": page ", i + 1, " is ", p.name, " where ", data->xmlPath,
                   " lists ", t.name, " (rebuild the tracker data)");
      return false;
    }
    if (t.height <= 0) t.height = t.width * p.reference.rows / std::max(1, p.reference.cols);
  }
  return true;
}

}  // namespace bookar::tracking
