#pragma once
// The engine's clock as everything reads it. Only the frame loop advances it
// (Engine::Step); components read it through Engine::time() and change its
// settings through the engine's setters.
#include <cstdint>

namespace bookar {

struct Time {
  double time = 0;              // scaled game time at this frame
  double deltaTime = 0;         // scaled seconds since the last frame
  double unscaledTime = 0;
  double unscaledDeltaTime = 0;
  double timeScale = 1;
  double fixedDeltaTime = 0.02;
  double fixedTime = 0;
  std::uint64_t frameCount = 0;
  std::uint64_t endOfFrameCount = 0;  // end-of-frame phases begun
  int targetFrameRate = -1;
  int vSyncCount = 1;
};

}  // namespace bookar
