#include "backends/tracking/camera_tracking.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "backends/tracking/frame_source.h"
#include "backends/tracking/geometry.h"
#include "backends/tracking/page_database.h"
#include "backends/tracking/page_tracker.h"
#include "backends/tracking/pose.h"
#include "backends/tracking/recognizer.h"
#include "backends/tracking/tracker_data.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/main_thread_queue.h"
#include "platform/task_result.h"
#include "platform/worker.h"

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {

Image ToImage(const cv::Mat& bgr) {
  Image img;
  if (bgr.empty()) return img;
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  img.width = rgba.cols;
  img.height = rgba.rows;
  img.channels = 4;
  img.pixels.assign(rgba.data, rgba.data + rgba.total() * 4);
  return img;
}

// A frame the recognizer fails on (the image library throws on inputs it
// cannot take) is a frame without a page, said in the log, not the end of
// the camera: on the worker an escaping exception would stop the program.
bool DetectOrLog(Recognizer& recognizer, const cv::Mat& grey, Detection* d) {
  try {
    return recognizer.Detect(grey, d);
  } catch (const std::exception& e) {
    Log::Error(Cat("page recognition failed on a ", grey.cols, "x", grey.rows, " frame: ", e.what()));
    *d = Detection{};
    return false;
  }
}

// Detection off the main thread, one frame at a time: the main thread hands
// a frame over when none is in flight and takes the result on a later frame
// from the detector's own completion queue. Discarding (new tracker data, a
// stopped tracker) never waits: a detection still running is left to finish
// and its result is dropped when it arrives.
class DetectionWorker {
 public:
  struct Result {
    std::uint64_t frame = 0;
    std::shared_ptr<const PageDatabase> db;
    bool found = false;
    Detection detection;
  };

  // Main thread. False while a detection is in flight.
  bool Submit(std::shared_ptr<const PageDatabase> db, std::shared_ptr<const Lookalikes> lookalikes, cv::Mat grey,
              std::uint64_t frame) {
    if (inFlight_) return false;
    inFlight_ = true;
    using R = TaskResult<Result>;
    worker_.Run<R>(
        [this, db = std::move(db), lookalikes = std::move(lookalikes), grey = std::move(grey), frame]() -> R {
          // The recognizer is the worker's own: made again only for other data.
          if (db != recognizerDb_) {
            recognizerDb_ = db;
            recognizer_ = std::make_unique<Recognizer>(db, DetectionSettings{}, lookalikes);
          }
          Result r;
          r.frame = frame;
          r.db = db;
          r.found = DetectOrLog(*recognizer_, grey, &r.detection);
          return R::Success(std::move(r));
        },
        [this, generation = generation_](R r) {
          inFlight_ = false;
          if (generation == generation_ && r.IsSucceeded()) result_ = r.Value();
        });
    return true;
  }

  // Main thread: the newest finished detection, once.
  bool TakeResult(Result* out) {
    completions_.Drain();
    if (!result_) return false;
    *out = std::move(*result_);
    result_.reset();
    return true;
  }

  // Main thread: what is queued or running now is not wanted any more.
  void Discard() {
    ++generation_;
    result_.reset();
    worker_.DiscardQueued();
  }

  void WaitIdle() { worker_.WaitIdle(); }  // tests

 private:
  // Main thread only.
  bool inFlight_ = false;
  std::uint64_t generation_ = 0;
  std::optional<Result> result_;
  // Worker thread only.
  std::shared_ptr<const PageDatabase> recognizerDb_;
  std::unique_ptr<Recognizer> recognizer_;

  MainThreadQueue completions_;
  Worker worker_{Worker::StopRule::Discard, &completions_};  // last: stops before the rest goes
};

// A device camera is read on a worker of its own, one frame per job, each
// job posting the next; the newest frame wins. Stopping discards the next
// read, so it ends after at most one frame time. The main thread touches the
// source only before the grabber starts and after it has stopped.
class LiveGrabber {
 public:
  explicit LiveGrabber(FrameSource* source) : source_(source) { worker_.Post([this](bool c) { Grab(c); }); }
  ~LiveGrabber() { worker_.Stop(); }

  bool TakeNewest(cv::Mat* frame) {
    std::lock_guard lock(mutex_);
    if (newest_.empty()) return false;
    *frame = std::move(newest_);
    newest_ = cv::Mat();
    return true;
  }

 private:
  void Grab(bool cancelled) {
    if (cancelled) return;
    cv::Mat f;
    if (source_->Read(&f)) {
      std::lock_guard lock(mutex_);
      newest_ = std::move(f);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no frame yet: do not spin
    }
    worker_.Post([this](bool c) { Grab(c); });
  }

  FrameSource* source_;
  std::mutex mutex_;
  cv::Mat newest_;
  Worker worker_{Worker::StopRule::Discard};  // last
};

constexpr int kMaxDigitalZoom = 30;

cv::Mat DigitalZoom(const cv::Mat& frame, int zoom) {
  if (zoom <= 0 || frame.empty()) return frame;
  double f = 1 + zoom / 10.0;
  int w = std::max(1, static_cast<int>(frame.cols / f)), h = std::max(1, static_cast<int>(frame.rows / f));
  cv::Mat out;
  cv::resize(frame(cv::Rect((frame.cols - w) / 2, (frame.rows - h) / 2, w, h)), out, frame.size(), 0, 0,
             cv::INTER_LINEAR);
  return out;
}

class CameraArTracking final : public IArTracking, public CameraTrackingInfo {
 public:
  CameraArTracking(std::unique_ptr<FrameSource> source, std::string sourceError,
                   CameraTrackingOptions options)
      : source_(std::move(source)), sourceError_(std::move(sourceError)), options_(std::move(options)) {}

  ~CameraArTracking() override {
    grabber_.reset();
    worker_.reset();
    if (source_ && cameraStarted_) source_->Close();
  }

  void Init() override {
    for (auto& path : options_.trackerData) {
      if (!AddTrackerData(path, false)) Log::Error(LastError());
    }
    if (!options_.trackerData.empty()) LoadTrackerData();
    if (!options_.calibrationFile.empty()) {
      CameraModel m;
      std::string error;
      if (LoadCalibration(options_.calibrationFile, &m, &error)) {
        calibration_ = m;
        hasCalibration_ = true;
      } else {
        SetError(error);
        Log::Error(error);
      }
    }
  }

  bool StartCamera() override {
    if (cameraStarted_) return true;
    if (!source_) return SetError(sourceError_);
    std::string error;
    if (!source_->Open(&error)) return SetError(error);
    cameraStarted_ = true;
    // Taken now: once the grabber runs, the source belongs to its thread.
    frameRate_ = source_->FrameRate();
    live_ = source_->Live();
    if (live_) grabber_ = std::make_unique<LiveGrabber>(source_.get());
    return true;
  }

  void StopCamera() override {
    if (!cameraStarted_) return;
    grabber_.reset();
    source_->Close();
    cameraStarted_ = false;
  }

  bool CameraStarted() const override { return cameraStarted_; }

  bool StartTracker(int trackerType) override {
    if (trackerType != kImageTracker) return SetError(Cat("tracker type ", trackerType, " is not supported"));
    trackerStarted_ = true;
    if (options_.detectOnWorker && !worker_) worker_ = std::make_unique<DetectionWorker>();
    return true;
  }

  void StopTracker() override {
    trackerStarted_ = false;
    if (worker_) worker_->Discard();
  }

  void DestroyTracker() override {
    StopTracker();
    worker_.reset();
    tracker_.reset();
    recognizer_.reset();
    db_.reset();
    added_.clear();
    addedPaths_.clear();
    missed_ = 0;
    reported_.reset();
  }

  bool AddTrackerData(const std::string& path, bool inPackage) override {
    // Files inside a package are extracted before they reach us, so both kinds read the same.
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(XmlPathFor(path), ec);
    std::string key = ec ? XmlPathFor(path) : canonical.string();
    if (addedPaths_.count(key)) return true;
    TrackerData data;
    std::string error;
    if (!tracking::LoadTrackerData(path, &data, &error)) return SetError(error);
    added_.push_back(std::move(data));
    addedPaths_.insert(key);
    dirty_ = true;
    return true;
  }

  bool LoadTrackerData() override {
    if (!dirty_) return db_ != nullptr;
    auto db = std::make_shared<PageDatabase>();
    for (auto& data : added_) {
      std::vector<std::string> dup;
      db->Add(data, &dup);
      for (auto& name : dup)
        Log::Warning(Cat("tracker data ", data.xmlPath, ": page ", name, " is already loaded; the first one is kept"));
    }
    db->BuildIndex();
    // The pages each data set's build found alike: missing or damaged, a warning.
    std::vector<std::string> xmls, warnings;
    for (auto& data : added_) xmls.push_back(data.xmlPath);
    lookalikes_ = std::make_shared<Lookalikes>(LoadLookalikes(*db, xmls, &warnings));
    for (auto& w : warnings) Log::Warning(Cat("tracker data: ", w));
    if (worker_) worker_->Discard();
    db_ = db;
    tracker_ = std::make_unique<PageTracker>(db_);
    recognizer_.reset();
    missed_ = 0;
    reported_.reset();
    dirty_ = false;
    return true;
  }

  void SetTrackingOption(int option) override { trackingOption_ = option; }
  int TrackingOption() const override { return trackingOption_; }

  std::optional<TrackingState> UpdateTrackingState() override {
    if (!cameraStarted_ || !trackerStarted_) return std::nullopt;
    cv::Mat frame;
    if (grabber_) {
      if (!grabber_->TakeNewest(&frame)) return std::nullopt;
    } else if (!source_->Read(&frame)) {
      return std::nullopt;
    }
    ++frameIndex_;
    frame_ = DigitalZoom(frame, zoom_);
    frameOfImage_ = frameIndex_;
    Process();
    TrackingState state;
    state.frameIndex = frameIndex_;
    if (reported_) state.result.trackable = reported_;
    return state;
  }

  void UpdateBackgroundImage(const TrackingState& state) override {
    if (state.frameIndex == frameOfImage_ && backgroundFrame_ != frameOfImage_) {
      background_ = ToImage(frame_);
      backgroundFrame_ = frameOfImage_;
    }
  }

  const Image& BackgroundImage() const override { return background_; }

  Image RectifiedPageImage(int width, int height) const override {
    if (!reported_ || frame_.empty() || width <= 0 || height <= 0 || !db_) return Image{};
    const PageModel& page = db_->Pages()[reportedPage_];
    // Output pixels -> reference pixels -> processing frame -> camera frame.
    double sx = static_cast<double>(page.reference.cols) / width;
    double sy = static_cast<double>(page.reference.rows) / height;
    cv::Matx33d out(sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1);
    double up = static_cast<double>(frame_.cols) / processSize_.width;
    cv::Matx33d toFrame(up, 0, 0.5 * up - 0.5, 0, up, 0.5 * up - 0.5, 0, 0, 1);
    cv::Matx33d m = toFrame * reportedH_ * out;
    cv::Mat rect;
    cv::warpPerspective(frame_, rect, m, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT);
    return ToImage(rect);
  }

  std::string LastError() const override { return lastError_; }

  std::optional<CameraIntrinsics> Intrinsics() const override {
    if (processSize_.width <= 0) return std::nullopt;
    return CameraIntrinsics{camera_.k(0, 0), camera_.k(1, 1), camera_.k(0, 2), camera_.k(1, 2), processSize_.width,
                            processSize_.height};
  }

  // A file or a camera without optical zoom: the frame is cropped about its
  // centre and scaled back, 1 + zoom / 10 times (so 4 times at the most).
  int MaxZoom() const override { return kMaxDigitalZoom; }
  int Zoom() const override { return zoom_; }
  void SetZoom(int zoom) override { zoom_ = std::clamp(zoom, 0, kMaxDigitalZoom); }

  // A live camera never finishes; a file source is read on this thread.
  bool SourceFinished() const override { return source_ && !live_ && source_->Finished(); }
  void WaitForDetection() override {
    if (worker_) worker_->WaitIdle();
  }
  int PageCount() const override { return db_ ? static_cast<int>(db_->Pages().size()) : 0; }
  double FrameRate() const override { return frameRate_; }

 private:
  bool SetError(const std::string& e) {
    lastError_ = e;
    return false;
  }

  void Process() {
    if (!db_ || db_->Pages().empty()) {
      reported_.reset();
      return;
    }
    double scale = 1;
    cv::Mat grey;
    cv::cvtColor(frame_, grey, cv::COLOR_BGR2GRAY);
    if (grey.cols > options_.processingWidth) {
      scale = static_cast<double>(options_.processingWidth) / grey.cols;
      cv::resize(grey, grey, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    if (grey.size() != processSize_) {
      processSize_ = grey.size();
      camera_ = hasCalibration_ ? ScaleCamera(calibration_, processSize_)
                                : CameraFromFov(processSize_, options_.horizontalFovDeg);
    }
    double dt = 1.0 / std::max(1.0, frameRate_);

    bool aligned = false;  // the tracker already sits on this frame
    if (worker_) {
      DetectionWorker::Result r;
      if (worker_->TakeResult(&r) && r.db == db_ && r.found &&
          (!tracker_->Active() || tracker_->Page() != r.detection.page)) {
        tracker_->Start(r.detection.page, r.detection.h);
      }
    }
    if (tracker_->Active() && !aligned && !tracker_->Track(grey, dt)) {
      // Lost: fall through to detection below.
    }
    if (!tracker_->Active()) {
      if (worker_) {
        worker_->Submit(db_, lookalikes_, grey.clone(), frameIndex_);
      } else {
        if (!recognizer_) recognizer_ = std::make_unique<Recognizer>(db_, DetectionSettings{}, lookalikes_);
        Detection d;
        if (DetectOrLog(*recognizer_, grey, &d)) {
          tracker_->Start(d.page, d.h);
          aligned = true;
        }
      }
    }

    if (tracker_->Active()) {
      missed_ = 0;
      reportedPage_ = tracker_->Page();
      reportedH_ = tracker_->SmoothedHomography();
      const PageModel& page = db_->Pages()[reportedPage_];
      Trackable t;
      t.name = page.name;
      t.id = page.id;
      t.nativeHandle = static_cast<std::uintptr_t>(reportedPage_) + 1;
      t.pose = PoseFromHomography(reportedH_, page.reference.size(), page.widthM, page.heightM, camera_);
      reported_ = t;
    } else if (reported_ && ++missed_ > options_.lostGraceFrames) {
      reported_.reset();
    }
  }

  std::unique_ptr<FrameSource> source_;
  std::string sourceError_;
  CameraTrackingOptions options_;
  std::unique_ptr<LiveGrabber> grabber_;
  std::unique_ptr<DetectionWorker> worker_;
  bool cameraStarted_ = false;
  double frameRate_ = 30;  // the source's, read when it opened
  bool live_ = false;
  bool trackerStarted_ = false;
  int trackingOption_ = kTrackingNormal;
  int zoom_ = 0;

  std::vector<TrackerData> added_;
  std::set<std::string> addedPaths_;
  bool dirty_ = false;
  std::shared_ptr<const PageDatabase> db_;
  std::shared_ptr<const Lookalikes> lookalikes_;
  std::unique_ptr<PageTracker> tracker_;
  std::unique_ptr<Recognizer> recognizer_;  // inline detection

  CameraModel calibration_;
  bool hasCalibration_ = false;
  CameraModel camera_;
  cv::Size processSize_;

  std::uint64_t frameIndex_ = 0;
  cv::Mat frame_;
  std::uint64_t frameOfImage_ = 0;
  Image background_;
  std::uint64_t backgroundFrame_ = 0;

  std::optional<Trackable> reported_;
  int reportedPage_ = 0;
  cv::Matx33d reportedH_ = cv::Matx33d::eye();
  int missed_ = 0;
  std::string lastError_;
};

}  // namespace

std::unique_ptr<IArTracking> CreateCameraArTracking(const std::string& source,
                                                    const CameraTrackingOptions& options) {
  std::string error;
  auto s = MakeFrameSource(source, options.loop, &error);
  return std::make_unique<CameraArTracking>(std::move(s), error, options);
}

std::unique_ptr<IArTracking> CreateCameraArTracking(std::unique_ptr<FrameSource> source,
                                                    const CameraTrackingOptions& options) {
  return std::make_unique<CameraArTracking>(std::move(source), "no camera source given", options);
}

}  // namespace bookar::tracking
