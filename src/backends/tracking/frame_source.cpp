/*
 * Turns a source string into frames from a camera, a video or a run of pictures, and also serves
 * frames from a queue in memory. MakeFrameSource picks the class by the string's shape alone; the
 * device or files are opened later by Open, which must succeed before Read is called. Grey and
 * four-channel frames are converted to BGR on the way out, and pictures are loaded as colour. A
 * false Read can mean one lost frame, so Finished is what says that a video or picture run is
 * over.
 */
#include "backends/tracking/frame_source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "backends/media/video_file.h"
#include "platform/format.h"

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {

// Declared ahead because SequenceSource calls both before their bodies appear.
bool ExpandPattern(const std::string& pattern, int index, std::string* out);
bool ReadPicture(const std::string& file, cv::Mat* frame);

bool IsImageFile(const fs::path& p) {
  std::string e = p.extension().string();
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".bmp" || e == ".pgm" || e == ".ppm" ||
         e == ".tif" || e == ".tiff" || e == ".webp";
}

void ToBgr(cv::Mat* m) {
  if (m->channels() == 1) cv::cvtColor(*m, *m, cv::COLOR_GRAY2BGR);
  else if (m->channels() == 4) cv::cvtColor(*m, *m, cv::COLOR_BGRA2BGR);
}

class DeviceSource : public FrameSource {
 public:
  DeviceSource(int index, std::string path) : index_(index), path_(std::move(path)) {}
  bool Open(std::string* error) override {
    bool ok = path_.empty() ? cap_.open(index_, cv::CAP_V4L2) : cap_.open(path_, cv::CAP_V4L2);
    if (!ok || !cap_.isOpened()) {
      *error = Cat("cannot open camera ", Describe());
      return false;
    }
    return true;
  }
  bool Read(cv::Mat* frame) override {
    if (!cap_.read(*frame) || frame->empty()) return false;
    ToBgr(frame);
    return true;
  }
  void Close() override { cap_.release(); }
  double FrameRate() const override {
    double f = cap_.get(cv::CAP_PROP_FPS);
    // A driver may report 0 or nonsense; values outside 1 to 500, and NaN, which fails both
    // comparisons, become 30.
    return f > 1 && f < 500 ? f : 30;
  }
  bool Live() const override { return true; }
  std::string Describe() const override { return path_.empty() ? Cat("device ", index_) : path_; }

 private:
  int index_;
  std::string path_;
  mutable cv::VideoCapture cap_;
};

class VideoFileSource : public FrameSource {
 public:
  VideoFileSource(std::string path, bool loop) : path_(std::move(path)), loop_(loop) {}
  bool Open(std::string* error) override {
    std::error_code ec;
    if (!fs::is_regular_file(path_, ec)) {
      *error = Cat("cannot open video ", path_, fs::exists(path_, ec) ? ": not a regular file" : ": no such file");
      return false;
    }
    if (!OpenVideoFile(cap_, path_) || !cap_.isOpened()) {
      *error = Cat("cannot open video ", path_, ": not a video this build can decode");
      return false;
    }
    finished_ = false;
    return true;
  }
  bool Read(cv::Mat* frame) override {
    if (cap_.read(*frame) && !frame->empty()) {
      ToBgr(frame);
      return true;
    }
    // The rewind is tried once per call, so a file that yields nothing even from frame 0 ends the
    // run instead of spinning here.
    if (loop_ && cap_.set(cv::CAP_PROP_POS_FRAMES, 0) && cap_.read(*frame) && !frame->empty()) {
      ToBgr(frame);
      return true;
    }
    finished_ = true;
    return false;
  }
  void Close() override { cap_.release(); }
  double FrameRate() const override {
    double f = cap_.get(cv::CAP_PROP_FPS);
    return f > 1 && f < 500 ? f : 30;
  }
  bool Finished() const override { return finished_; }
  std::string Describe() const override { return path_; }

 private:
  std::string path_;
  bool loop_;
  bool finished_ = false;
  mutable cv::VideoCapture cap_;
};

class SequenceSource : public FrameSource {
 public:
  SequenceSource(std::string pattern, bool loop) : pattern_(std::move(pattern)), loop_(loop) {}
  bool Open(std::string* error) override {
    files_.clear();
    next_ = 0;
    std::error_code ec;
    if (fs::is_directory(pattern_, ec)) {
      for (auto& e : fs::directory_iterator(pattern_, ec))
        if (e.is_regular_file(ec) && IsImageFile(e.path())) files_.push_back(e.path().string());
      // Directory order is unspecified, so sorting makes runs repeatable. The order is by
      // characters: 10.png comes before 2.png unless the numbers are padded.
      std::sort(files_.begin(), files_.end());
    } else if (pattern_.find('%') != std::string::npos) {
      // Numbered files from 0 or 1 on, until the first gap.
      std::string name;
      // Index 0 serves as a trial expansion, so a malformed pattern gets its own message rather
      // than "no pictures found".
      if (!ExpandPattern(pattern_, 0, &name)) {
        *error = Cat("cannot open image sequence ", pattern_,
                     ": the pattern needs exactly one %d field (such as %04d)");
        return false;
      }
      // With files 1, 2 and 4, the start at 0 finds nothing and the start at 1 collects 1 and 2.
      // Once a start has found files the other is not tried, which would list them twice.
      for (int start : {0, 1}) {
        for (int i = start; ExpandPattern(pattern_, i, &name) && fs::is_regular_file(name, ec); ++i)
          files_.push_back(name);
        if (!files_.empty()) break;
      }
    } else if (fs::is_regular_file(pattern_, ec)) {
      files_.push_back(pattern_);
    }
    if (files_.empty()) {
      *error = Cat("cannot open image sequence ", pattern_, ": no pictures found");
      return false;
    }
    return true;
  }
  bool Read(cv::Mat* frame) override {
    // Wrapping to 0 relies on a successful Open, which refuses an empty list.
    if (next_ >= files_.size()) {
      if (!loop_) return false;
      next_ = 0;
    }
    // The index advances even when the picture cannot be read, so the next call moves on to the
    // following file.
    return ReadPicture(files_[next_++], frame);
  }
  void Close() override {}
  // Not before it is opened: the runner asks before the camera starts.
  bool Finished() const override { return !loop_ && !files_.empty() && next_ >= files_.size(); }
  std::string Describe() const override { return pattern_; }

 private:
  std::string pattern_;
  bool loop_;
  std::vector<std::string> files_;
  std::size_t next_ = 0;
};

// Expands a pattern with one %d, %Nd or %0Nd field (and %% for a percent
// sign). The pattern comes from the command line, so it is never handed to
// printf itself.
bool ExpandPattern(const std::string& pattern, int index, std::string* out) {
  out->clear();
  bool used = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // The zero is only noted here; the loop below reads it again as a leading digit, which leaves
    // the width unchanged. For index 7, %04d gives 0007 and %4d pads with three spaces.
    bool zero = j < pattern.size() && pattern[j] == '0';
    int width = 0;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
      width = width * 10 + (pattern[j++] - '0');
    // Refuses a second field, a percent sign at the end, any conversion other than d, and widths
    // over 32.
    if (used || j >= pattern.size() || pattern[j] != 'd' || width > 32) return false;
    std::string digits = std::to_string(index);
    if (static_cast<int>(digits.size()) < width)
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), zero ? '0' : ' ');
    *out += digits;
    used = true;
    i = j;
  }
  return used;
}

// A picture of the sequence; one the image library refuses (too large,
// damaged) is a missing frame, not the end of the run.
bool ReadPicture(const std::string& file, cv::Mat* frame) {
  try {
    *frame = cv::imread(file, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    // Drops whatever the caller's Mat held before, which the test below would otherwise take for
    // this picture.
    frame->release();
  }
  return !frame->empty();
}

// The limit of five digits keeps std::stoi in MakeFrameSource from overflowing.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() < 6 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Frames are moved out of the queue, so each is delivered once.
bool MemoryFrameSource::Read(cv::Mat* frame) {
  if (frames_.empty()) return false;
  *frame = std::move(frames_.front());
  frames_.pop_front();
  ToBgr(frame);
  return true;
}

std::unique_ptr<FrameSource> MakeFrameSource(const std::string& source, bool loop, std::string* error) {
  if (source.empty()) {
    *error = "no camera source given";
    return nullptr;
  }
  // Digits are tested first, so "2" means camera 2 even if a folder has that name. Cameras ignore
  // loop.
  if (AllDigits(source)) return std::make_unique<DeviceSource>(std::stoi(source), "");
  if (source.rfind("/dev/video", 0) == 0) return std::make_unique<DeviceSource>(0, source);
  std::error_code ec;
  if (fs::is_directory(source, ec) || source.find('%') != std::string::npos || IsImageFile(source))
    return std::make_unique<SequenceSource>(source, loop);
  return std::make_unique<VideoFileSource>(source, loop);
}

// Opens a source of its own and closes it after one frame; for a picture run only the first file
// is tried. A failed Open keeps its own, more exact message.
bool CheckFrameSource(const std::string& source, std::string* error) {
  auto s = MakeFrameSource(source, /*loop=*/false, error);
  if (!s || !s->Open(error)) return false;
  cv::Mat frame;
  bool ok = s->Read(&frame) && !frame.empty();
  s->Close();
  if (!ok) *error = Cat(s->Describe(), ": no frame could be read (not a picture or video this build can decode)");
  return ok;
}

}  // namespace bookar::tracking
