#pragma once
// A picture in memory: camera frames, textures read from files, captures.
#include <cstdint>
#include <vector>

namespace bookar {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;  // 1 (grey), 3 (RGB) or 4 (RGBA), 8 bits each, rows top to bottom
  std::vector<std::uint8_t> pixels;

  bool Empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
  std::size_t Stride() const { return static_cast<std::size_t>(width) * channels; }
};

}  // namespace bookar
