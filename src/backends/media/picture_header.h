#pragma once
// The size a picture file's header claims, read before the image library
// decodes it: a header that claims 100000x100000 pixels is refused with a
// clear reason instead of a huge allocation or the library's exception.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bookar {

// Pictures larger than this on either side, or in pixels, are refused.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = 1ull << 26;  // 64 Mpixel, 256 MiB as RGBA

// PNG and JPEG headers; false when the bytes are neither (or cut short
// before the size), and the decoder decides.
inline bool PictureHeaderSize(const std::uint8_t* p, std::size_t n, int& width, int& height) {
  auto be16 = [&](std::size_t i) { return (p[i] << 8) | p[i + 1]; };
  auto be32 = [&](std::size_t i) {
    return (std::uint32_t(p[i]) << 24) | (std::uint32_t(p[i + 1]) << 16) | (std::uint32_t(p[i + 2]) << 8) | p[i + 3];
  };
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 24 && std::equal(kPng, kPng + 8, p)) {
    std::uint32_t w = be32(16), h = be32(20);  // IHDR comes first
    width = w > 0x7fffffffu ? 0x7fffffff : static_cast<int>(w);
    height = h > 0x7fffffffu ? 0x7fffffff : static_cast<int>(h);
    return true;
  }
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    std::size_t i = 2;
    while (i + 4 <= n) {
      if (p[i] != 0xFF) return false;
      std::uint8_t marker = p[i + 1];
      if (marker == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        i += 2;
        continue;
      }
      std::size_t len = static_cast<std::size_t>(be16(i + 2));
      bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        if (i + 9 > n) return false;
        height = be16(i + 5);
        width = be16(i + 7);
        return true;
      }
      if (len < 2) return false;
      i += 2 + len;
    }
  }
  return false;
}

// Empty when a picture of that size may be decoded, else why not.
inline std::string PictureSizeProblem(int width, int height) {
  if (width <= 0 || height <= 0) return "the picture's header gives no size";
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPicturePixels)
    return "the picture is too large (" + std::to_string(width) + "x" + std::to_string(height) + " pixels; at most " +
           std::to_string(kMaxPictureSide) + " on a side and " + std::to_string(kMaxPicturePixels >> 20) +
           " million pixels)";
  return {};
}

}  // namespace bookar
