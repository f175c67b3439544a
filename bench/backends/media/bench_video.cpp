// One engine frame while a 640x360 MJPEG clip at 30 frames a second plays
// on a 60 Hz frame loop: every other frame shows a new picture. "Waited" is
// the fixed step (the due frame is waited for), "Live" never waits.
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "backends/media/media_decoder.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/video.h"

namespace {

const std::string& Clip() {
  static const std::string file = [] {
    std::string path = (std::filesystem::temp_directory_path() / "bookar_bench_clip.avi").string();
    cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(640, 360));
    for (int i = 0; i < 300; ++i) {
      cv::Mat m(360, 640, CV_8UC3, cv::Scalar(i % 255, 80, 160));
      cv::circle(m, cv::Point(i * 2 % 640, 180), 60, cv::Scalar(255, 255, 255), -1);
      w.write(m);
    }
    return path;
  }();
  return file;
}

void PlayingFrame(benchmark::State& state, bool live) {
  bookar::Engine engine;
  engine.services().Set<bookar::IMediaDecoder>(bookar::MakeMediaDecoder());
  auto settings = std::make_shared<bookar::VideoSettings>();
  settings->liveDecoding = live;
  engine.services().Set<bookar::VideoSettings>(settings);
  auto clip = std::make_shared<bookar::VideoClipAsset>();
  clip->name = "bench";
  clip->file = Clip();
  auto& player = engine.scenes().active().CreateObject("screen").AddComponent<bookar::VideoPlayer>();
  player.SetClip(clip);
  player.isLooping = true;
  player.Play();
  while (!player.isPrepared()) engine.Step();
  for (auto _ : state) engine.Step();
  state.counters["frame"] = static_cast<double>(player.frame());
}

void BM_PlayingFrameWaited(benchmark::State& state) { PlayingFrame(state, false); }
void BM_PlayingFrameLive(benchmark::State& state) { PlayingFrame(state, true); }
BENCHMARK(BM_PlayingFrameWaited)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayingFrameLive)->Unit(benchmark::kMicrosecond);

}  // namespace
