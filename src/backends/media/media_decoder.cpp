/*
 * Reads sounds, pictures and videos through libsndfile and OpenCV, and encodes PNGs. Decoded
 * pictures and video frames both end in ToRgba, so callers get 8-bit RGBA whatever the source
 * held. Probe opens and measures a video, either for a one-off query or for a VideoReader, which
 * keeps the capture open and remembers its place between reads. Failures come back as false or
 * null with the reason in `error`.
 */
#include "backends/media/media_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "backends/media/picture_header.h"
#include "backends/media/video_file.h"
#include "platform/file_read.h"

namespace bookar {

namespace {

// A clear reason for a file that cannot even be opened, before a library
// gives a vaguer one.
bool Readable(const std::string& file, std::string& error) {
  // With an error_code the filesystem calls report failure by their result instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = std::filesystem::exists(file, ec) ? "not a regular file" : "no such file";
    return false;
  }
  return true;
}

// Any 8- or 16-bit picture with 1, 3 or 4 channels in OpenCV's BGR order,
// as RGBA.
bool ToRgba(const cv::Mat& in, Image& out, std::string& error) {
  if (in.empty()) {
    error = "empty picture";
    return false;
  }
  cv::Mat m = in;
  // 65535 / 257 is exactly 255, so full 16-bit white stays full white. The converted pixels go to
  // a new buffer, leaving `in` as it was.
  if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
  if (m.depth() != CV_8U) {
    error = "unsupported pixel format";
    return false;
  }
  cv::Mat rgba;
  switch (m.channels()) {
    case 1: cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(m, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(m, rgba, cv::COLOR_BGRA2RGBA); break;
    default: error = "unsupported channel count"; return false;
  }
  out.width = rgba.cols;
  out.height = rgba.rows;
  out.channels = 4;
  out.pixels.resize(static_cast<std::size_t>(rgba.cols) * rgba.rows * 4);
  // Copied row by row through ptr(y), which honours any padding between the matrix's rows; `out`
  // is packed.
  for (int y = 0; y < rgba.rows; ++y)
    std::copy_n(rgba.ptr<std::uint8_t>(y), static_cast<std::size_t>(rgba.cols) * 4,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * rgba.cols * 4);
  return true;
}

// On success `cap` stays open at the first frame, which VideoReader relies on. On failure `info`
// may already be partly filled.
bool Probe(cv::VideoCapture& cap, const std::string& file, VideoInfo& info, std::string& error) {
  if (!Readable(file, error)) return false;
  if (!OpenVideoFile(cap, file)) {
    error = "not a video that can be decoded";
    return false;
  }
  double frames = cap.get(cv::CAP_PROP_FRAME_COUNT);
  double fps = cap.get(cv::CAP_PROP_FPS);
  info.width = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH));
  info.height = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  info.frameRate = fps;
  // Written as !(x > 0) so that a NaN is refused too; the division below then has a positive rate.
  if (!(frames > 0) || !(fps > 0) || info.width <= 0 || info.height <= 0) {
    error = "the video reports no length, frame rate or size";
    return false;
  }
  info.duration = frames / fps;
  return true;
}

class VideoReader final : public IVideoReader {
 public:
  // The furthest jump ahead, in frames, that is grabbed through rather than sought. With next_ at
  // 10, a request for 14 grabs 10 to 13 and decodes 14; a request for 19 is 9 away and seeks.
  static constexpr long long kReadThrough = 8;

  bool Open(const std::string& file, std::string& error) { return Probe(cap_, file, info_, error); }
  const VideoInfo& info() const override { return info_; }

  bool ReadFrame(double seconds, Image& out, std::string& error) override {
    long long count = static_cast<long long>(std::llround(info_.duration * info_.frameRate));
    // The small addition keeps a time computed as frame / rate from rounding down to the frame
    // before.
    long long index = static_cast<long long>(std::floor(std::max(seconds, 0.0) * info_.frameRate + 1e-6));
    // Times past the end show the last frame: 10 s at 30 frames a second gives 300 frames, so
    // second 12 asks for 360 and gets 299.
    index = std::clamp(index, 0LL, std::max(count - 1, 0LL));
    // A few frames ahead (playback skipping frames) are read through; a
    // seek costs a key frame and the frames after it.
    if (next_ >= 0 && index > next_ && index - next_ <= kReadThrough) {
      while (next_ < index && cap_.grab()) ++next_;
    }
    // Also taken when the grabbing above stopped short, since next_ then still differs from index.
    // Asking for the same frame twice seeks back by one.
    if (index != next_ && !cap_.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index))) {
      error = "cannot seek to frame " + std::to_string(index);
      // The position is now unknown; as index is never negative, -1 forces a seek on the next
      // call.
      next_ = -1;
      return false;
    }
    cv::Mat frame;
    if (!cap_.read(frame) || frame.empty()) {
      error = "cannot decode frame " + std::to_string(index);
      next_ = -1;
      return false;
    }
    next_ = index + 1;
    return ToRgba(frame, out, error);
  }

 private:
  cv::VideoCapture cap_;
  VideoInfo info_;
  // The frame the capture would decode next: 0 just after opening, -1 after a failure.
  long long next_ = 0;
};

class MediaDecoder final : public IMediaDecoder {
 public:
  bool AudioDuration(const std::string& file, double& seconds, std::string& error) override {
    if (!Readable(file, error)) return false;
    // Zeroed because libsndfile wants the format field to be 0 when opening for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
      // With no handle to ask, a null argument gives the reason for the last failed open.
      error = sf_strerror(nullptr);
      return false;
    }
    sf_close(f);
    if (info.samplerate <= 0) {
      error = "no sample rate";
      return false;
    }
    if (info.frames <= 0 || info.channels <= 0) {
      error = "the sound has no samples";
      return false;
    }
    // A frame holds one sample for each channel, so the channel count does not matter: 88200
    // frames at 44100 Hz last 2 s, mono or stereo.
    seconds = static_cast<double>(info.frames) / info.samplerate;
    return true;
  }

  bool ProbeVideo(const std::string& file, VideoInfo& info, std::string& error) override {
    cv::VideoCapture cap;
    return Probe(cap, file, info, error);
  }

  std::unique_ptr<IVideoReader> OpenVideo(const std::string& file, std::string& error) override {
    auto r = std::make_unique<VideoReader>();
    if (!r->Open(file, error)) return nullptr;
    return r;
  }

  bool DecodeImage(const std::string& file, Image& out, std::string& error) override {
    // The header check and the decoder work on the same bytes in memory, so the file cannot change
    // between them.
    TaskResult<std::string> read = ReadRegularFile(file, kMaxPictureFileBytes);
    if (!read) {
      error = read.ErrorText();
      return false;
    }
    std::string bytes = std::move(read).Value();
    if (bytes.empty()) {
      error = "an empty file";
      return false;
    }
    auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int w = 0, h = 0;
    // Refuses an oversized PNG or JPEG before its pixels are allocated. Other formats go on to the
    // decoder.
    if (PictureHeaderSize(data, bytes.size(), w, h)) {
      error = PictureSizeProblem(w, h);
      if (!error.empty()) return false;
    }
    cv::Mat m;
    try {
      m = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<std::uint8_t*>(data)),
                       cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {  // the library's own limits and damaged files
      error = std::string("not a picture that can be decoded (") + e.err + ")";
      return false;
    }
    if (m.empty()) {
      error = "not a picture that can be decoded";
      return false;
    }
    // Checks the decoded size as well, for formats whose header was not read above.
    if (error = PictureSizeProblem(m.cols, m.rows); !error.empty()) return false;
    return ToRgba(m, out, error);
  }

  bool EncodePng(const Image& image, std::vector<std::uint8_t>& out, std::string& error) override {
    if (image.Empty() || (image.channels != 1 && image.channels != 3 && image.channels != 4) ||
        image.pixels.size() < image.Stride() * static_cast<std::size_t>(image.height)) {
      error = "not a picture to encode";
      return false;
    }
    int type = image.channels == 1 ? CV_8UC1 : image.channels == 3 ? CV_8UC3 : CV_8UC4;
    // Wraps the caller's pixels without copying; the const_cast only satisfies the constructor, as
    // nothing below writes to `src`.
    cv::Mat src(image.height, image.width, type, const_cast<std::uint8_t*>(image.pixels.data()), image.Stride());
    cv::Mat bgr;
    if (image.channels == 3)
      cv::cvtColor(src, bgr, cv::COLOR_RGB2BGR);
    else if (image.channels == 4)
      cv::cvtColor(src, bgr, cv::COLOR_RGBA2BGRA);
    else
      bgr = src;
    if (!cv::imencode(".png", bgr, out)) {
      error = "PNG encoding failed";
      return false;
    }
    return true;
  }
};

}  // namespace

std::shared_ptr<IMediaDecoder> MakeMediaDecoder() { return std::make_shared<MediaDecoder>(); }

}  // namespace bookar
