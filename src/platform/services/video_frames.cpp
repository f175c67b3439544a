#include "platform/services/video_frames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/engine.h"
#include "platform/worker.h"

namespace bookar {

namespace {
// The engine's one video thread. Jobs queued when the engine ends are
// dropped: nobody is left to show their frames.
struct VideoWorker {
  Worker worker{Worker::StopRule::Discard};
};
}  // namespace

// What a player and the worker's jobs share. The reader is the worker's
// alone once the open job has set it (jobs run one at a time, in order);
// everything else is read and written under `m`.
struct VideoFrames::Shared {
  Worker* worker = nullptr;
  IMediaDecoder* decoder = nullptr;
  std::string file;
  std::unique_ptr<IVideoReader> reader;
  std::atomic<bool> dropped{false};  // the player is gone: queued jobs do nothing

  std::mutex m;
  std::condition_variable cv;
  bool opened = false, ok = false;
  std::string error;
  VideoInfo info;
  bool busy = true;          // a job is queued or running
  long long requested = 0;   // the frame it decodes (the open job: frame 0)
  long long ready = -1;      // the frame in `image`, not yet taken
  Image image;
  long long failed = -1;     // the last frame that could not be decoded
  std::string frameError;
  bool abandoned = false;    // a job was discarded: nothing more will come
};

VideoFrames::VideoFrames(Engine& engine, IMediaDecoder* decoder, std::string file)
    : shared_(std::make_shared<Shared>()) {
  shared_->worker = &engine.state<VideoWorker>().worker;
  shared_->decoder = decoder;
  shared_->file = std::move(file);
  std::shared_ptr<Shared> s = shared_;
  s->worker->Post([s](bool cancelled) {
    if (cancelled) {
      std::lock_guard<std::mutex> l(s->m);
      s->abandoned = true;
      s->busy = false;
      s->cv.notify_all();
      return;
    }
    if (s->dropped.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> l(s->m);
      s->busy = false;
      s->cv.notify_all();
      return;
    }
    std::string error;
    std::unique_ptr<IVideoReader> reader = s->decoder->OpenVideo(s->file, error);
    Image first;
    bool ok = reader && reader->ReadFrame(0, first, error);
    std::lock_guard<std::mutex> l(s->m);
    s->opened = true;
    s->ok = ok;
    s->busy = false;
    if (ok) {
      s->info = reader->info();
      s->reader = std::move(reader);
      s->ready = 0;
      s->image = std::move(first);
    } else {
      s->error = error.empty() ? "it gives no picture" : error;
    }
    s->cv.notify_all();
  });
}

VideoFrames::~VideoFrames() {
  Shared& s = *shared_;
  s.dropped.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> l(s.m);
  s.cv.wait(l, [&] { return !s.busy || s.abandoned; });
}

bool VideoFrames::Opened(bool wait, bool& ok, std::string& error) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> l(s.m);
  if (wait) s.cv.wait(l, [&] { return s.opened || s.abandoned; });
  if (!s.opened) {
    if (!s.abandoned) return false;
    ok = false;
    error = "the video thread has stopped";
    return true;
  }
  ok = s.ok;
  error = s.error;
  if (ok) {
    info_ = s.info;
    frames_ = std::max(1LL, static_cast<long long>(std::llround(info_.duration * info_.frameRate)));
  }
  return true;
}

// The caller holds the shared lock; the job takes it when it is done.
void VideoFrames::Request(const std::shared_ptr<Shared>& sp, long long index) {
  Shared& s = *sp;
  s.busy = true;
  s.requested = index;
  std::shared_ptr<Shared> keep = sp;
  s.worker->Post([keep, index](bool cancelled) {
    Shared& j = *keep;
    if (cancelled) {  // the worker stopped with the engine, after every player
      std::lock_guard<std::mutex> l(j.m);
      j.abandoned = true;
      j.busy = false;
      j.cv.notify_all();
      return;
    }
    Image img;
    std::string error;
    bool ok = !j.dropped.load(std::memory_order_acquire) &&
              j.reader->ReadFrame(static_cast<double>(index) / j.info.frameRate, img, error);
    std::lock_guard<std::mutex> l(j.m);
    j.busy = false;
    if (ok) {
      j.ready = index;
      j.image = std::move(img);
    } else if (!j.dropped.load(std::memory_order_acquire)) {
      j.failed = index;
      j.frameError = error;
    }
    j.cv.notify_all();
  });
}

bool VideoFrames::Take(long long index, bool wait, Image& out, long long& shown, std::string& error) {
  Shared& s = *shared_;
  index = std::clamp(index, 0LL, frames_ - 1);
  std::unique_lock<std::mutex> l(s.m);
  if (!s.opened || !s.ok) return false;
  auto take = [&](long long i) {
    out = std::move(s.image);
    s.image = Image{};
    s.ready = -1;
    shown = i;
    lastShown_ = i;
    if (i + 1 < frames_ && !s.busy && !s.abandoned) Request(shared_, i + 1);  // decode ahead
    return true;
  };
  auto idle = [&] { return !s.busy; };
  // Live, a frame decoded earlier than the due one is better than none, as
  // long as it is newer than the picture that is up.
  auto behind = [&] { return s.ready > lastShown_ && s.ready < index ? take(s.ready) : false; };
  if (s.ready == index) return take(index);
  if (s.busy) {
    if (!wait) return behind();
    s.cv.wait(l, idle);  // the frame in hand, or one decoded ahead that is not due
    if (s.ready == index) return take(index);
  }
  if (s.failed == index) {
    if (!errorReported_) {
      errorReported_ = true;
      error = "frame " + std::to_string(index) + ": " + s.frameError;
    }
    return false;
  }
  if (s.abandoned) return false;
  Request(shared_, index);
  if (!wait) return behind();
  s.cv.wait(l, idle);
  if (s.ready == index) return take(index);
  if (s.failed == index && !errorReported_) {
    errorReported_ = true;
    error = "frame " + std::to_string(index) + ": " + s.frameError;
  }
  return false;
}

}  // namespace bookar
