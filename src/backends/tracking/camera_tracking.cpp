#include "backends/tracking/camera_tracking.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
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

// Detection off the main thread: one job at a time; the main thread hands
// over a frame when the worker is idle and collects the result on a later frame.
class DetectionWorker {
 public:
  struct Result {
    std::uint64_t frame = 0;
    std::shared_ptr<const PageDatabase> db;
    bool found = false;
    Detection detection;
  };

  DetectionWorker() : thread_([this] { Run(); }) {}
  ~DetectionWorker() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  bool Idle() const {
    std::lock_guard lock(mutex_);
    return !pending_ && !running_;
  }

  // False when busy.
  bool Submit(std::shared_ptr<const PageDatabase> db, cv::Mat grey, std::uint64_t frame) {
    {
      std::lock_guard lock(mutex_);
      if (pending_ || running_) return false;
      jobDb_ = std::move(db);
      jobFrame_ = std::move(grey);
      jobIndex_ = frame;
      pending_ = true;
    }
    wake_.notify_all();
    return true;
  }

  bool TakeResult(Result* out) {
    std::lock_guard lock(mutex_);
    if (!hasResult_) return false;
    *out = std::move(result_);
    hasResult_ = false;
    return true;
  }

  void WaitIdle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !pending_ && !running_; });
  }

  void Discard() {
    WaitIdle();
    std::lock_guard lock(mutex_);
    hasResult_ = false;
    result_ = Result{};
  }

 private:
  void Run() {
    std::shared_ptr<const PageDatabase> current;
    std::unique_ptr<Recognizer> recognizer;
    while (true) {
      std::shared_ptr<const PageDatabase> db;
      cv::Mat grey;
      std::uint64_t index;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || pending_; });
        if (quit_) return;
        db = std::move(jobDb_);
        grey = std::move(jobFrame_);
        index = jobIndex_;
        pending_ = false;
        running_ = true;
      }
      if (db != current) {
        current = db;
        recognizer = std::make_unique<Recognizer>(db);
      }
      Result r;
      r.frame = index;
      r.db = db;
      r.found = DetectOrLog(*recognizer, grey, &r.detection);
      {
        std::lock_guard lock(mutex_);
        result_ = std::move(r);
        hasResult_ = true;
        running_ = false;
      }
      done_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool quit_ = false, pending_ = false, running_ = false, hasResult_ = false;
  std::shared_ptr<const PageDatabase> jobDb_;
  cv::Mat jobFrame_;
  std::uint64_t jobIndex_ = 0;
  Result result_;
  std::thread thread_;  // last: starts once the rest is constructed
};

// A device camera is read on its own thread; the newest frame wins.
class LiveGrabber {
 public:
  explicit LiveGrabber(FrameSource* source) : source_(source), thread_([this] { Run(); }) {}
  ~LiveGrabber() {
    stop_ = true;
    thread_.join();
  }
  bool TakeNewest(cv::Mat* frame) {
    std::lock_guard lock(mutex_);
    if (newest_.empty()) return false;
    *frame = std::move(newest_);
    newest_ = cv::Mat();
    return true;
  }

 private:
  void Run() {
    while (!stop_) {
      cv::Mat f;
      if (!source_->Read(&f)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::lock_guard lock(mutex_);
      newest_ = std::move(f);
    }
  }
  FrameSource* source_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  cv::Mat newest_;
  std::thread thread_;
};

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
    if (source_->Live()) grabber_ = std::make_unique<LiveGrabber>(source_.get());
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
    frame_ = frame;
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

  bool SourceFinished() const override { return source_ && source_->Finished(); }
  void WaitForDetection() override {
    if (worker_) worker_->WaitIdle();
  }
  int PageCount() const override { return db_ ? static_cast<int>(db_->Pages().size()) : 0; }
  double FrameRate() const override { return source_ ? source_->FrameRate() : 30; }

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
    double dt = 1.0 / std::max(1.0, source_->FrameRate());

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
        worker_->Submit(db_, grey.clone(), frameIndex_);
      } else {
        if (!recognizer_) recognizer_ = std::make_unique<Recognizer>(db_);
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
  bool trackerStarted_ = false;
  int trackingOption_ = kTrackingNormal;

  std::vector<TrackerData> added_;
  std::set<std::string> addedPaths_;
  bool dirty_ = false;
  std::shared_ptr<const PageDatabase> db_;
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
