#pragma once
// The decoded frames of one clip for one video player. Opening the file and
// decoding run on the engine's video worker (one Worker per engine, shared
// by every player); the frame after the one just shown is decoded ahead, so
// playback seldom has to wait for it.
//
// The main thread asks for the frame due at the playback time. With `wait`
// (a run on the fixed step) it blocks until that one frame is decoded, so
// every run shows the same pictures on the same frames; without it (a live
// window) it never blocks: the last picture stays up until the due one is
// ready.
#include <memory>
#include <string>

#include "platform/image.h"
#include "platform/services/media.h"

namespace bookar {

class Engine;

class VideoFrames {
 public:
  // Starts opening `file` and decoding its first frame on `engine`'s video
  // worker. `decoder` is the engine's service, which outlives the player.
  VideoFrames(Engine& engine, IMediaDecoder* decoder, std::string file);
  // Queued work is dropped; a decode under way is waited for (one frame at
  // most), so no job uses the decoder once its player is gone.
  ~VideoFrames();
  VideoFrames(const VideoFrames&) = delete;
  VideoFrames& operator=(const VideoFrames&) = delete;

  // True once the open has ended (at once with `wait`). `ok` tells whether
  // the file opened and gave its first frame; `error` why not.
  bool Opened(bool wait, bool& ok, std::string& error);
  const VideoInfo& info() const { return info_; }  // valid once opened

  // The frame `index` (clamped to the clip) into `out`. True when a new
  // picture was written: the due frame, or, without `wait`, the newest one
  // decoded so far when the due one is not ready yet. A decoding error is
  // reported once in `error`.
  bool Take(long long index, bool wait, Image& out, long long& shown, std::string& error);

 private:
  struct Shared;
  // Posts the decoding of one frame; the caller holds the shared lock.
  static void Request(const std::shared_ptr<Shared>& shared, long long index);

  std::shared_ptr<Shared> shared_;
  VideoInfo info_;
  long long frames_ = 0;
  long long lastShown_ = -1;
  bool errorReported_ = false;
};

}  // namespace bookar
