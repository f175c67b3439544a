/*
 * Keeps pictures as 8-bit images in memory and puts off filling a render target until its pixels
 * are read. A draw only sets a flag: pending_ for a fill with the clear colour, readPending_ for a
 * call to the backend's read-back, and the later draw replaces the earlier. RenderTexture::image()
 * settles the flag that is set and keeps the result, so reads between draws cost nothing more.
 * ReadPixels and DrawPixels both go through it.
 */
#include "platform/services/texture.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace bookar {

namespace {
// Adding 0.5 rounds to nearest instead of down: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5,
// cut to 255.
std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

Image Rgba(int w, int h) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 4;
  img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  return img;
}
}  // namespace

Texture2D::Texture2D(int width, int height) : image_(Rgba(width, height)) {}

std::shared_ptr<Texture2D> Texture2D::FromAsset(const std::shared_ptr<const TextureAsset>& asset) {
  if (!asset) return nullptr;
  // Keyed by the asset; an entry dies with its asset (checked on each lookup).
  struct Entry {
    std::weak_ptr<const TextureAsset> asset;
    std::weak_ptr<Texture2D> texture;
  };
  static std::map<const TextureAsset*, Entry> cache;
  // The key is a bare address, which a new asset may reuse once the old one is freed, so dead
  // entries must go before the lookup. Both pointers are weak: the cache keeps neither asset nor
  // texture alive.
  std::erase_if(cache, [](auto& kv) { return kv.second.asset.expired() || kv.second.texture.expired(); });
  auto it = cache.find(asset.get());
  if (it != cache.end())
    if (auto t = it->second.texture.lock()) return t;
  auto t = std::make_shared<Texture2D>(asset->image);
  t->name = asset->name;
  cache[asset.get()] = {asset, t};
  return t;
}

// Pixels outside either picture are skipped, and the rest keep their place: with x = -2, w = 5 and
// dstX = 0, columns 0 and 1 are dropped and source columns 0 to 2 land at 2 to 4. The revision
// rises even when nothing is copied.
void Texture2D::ReadPixels(const RenderTexture& source, int x, int y, int w, int h, int dstX, int dstY) {
  ++revision_;
  const Image& src = source.image();
  if (image_.channels != 4 || src.channels != 4) return;
  for (int row = 0; row < h; ++row) {
    int sy = y + row, dy = dstY + row;
    if (sy < 0 || sy >= src.height || dy < 0 || dy >= image_.height) continue;
    for (int col = 0; col < w; ++col) {
      int sx = x + col, dx = dstX + col;
      if (sx < 0 || sx >= src.width || dx < 0 || dx >= image_.width) continue;
      std::memcpy(&image_.pixels[(static_cast<std::size_t>(dy) * image_.width + dx) * 4],
                  &src.pixels[(static_cast<std::size_t>(sy) * src.width + sx) * 4], 4);
    }
  }
}

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), depth_(depthBits) {}

const Image& RenderTexture::image() const {
  if (readPending_) {
    // The flags drop before the callback runs; readBack_ itself stays, so DrawnAgainBy can arm it
    // again.
    readPending_ = false;
    pending_ = false;
    readBack_(image_);
    if (image_.pixels.empty()) image_ = Rgba(width_, height_);  // the renderer is gone
    return image_;
  }
  if (pending_ || image_.pixels.empty()) {
    if (image_.pixels.empty()) image_ = Rgba(width_, height_);
    if (pending_) {
      const std::uint8_t px[4] = {ToByte(clear_.r), ToByte(clear_.g), ToByte(clear_.b), ToByte(clear_.a)};
      for (std::size_t i = 0; i < image_.pixels.size(); i += 4) std::memcpy(&image_.pixels[i], px, 4);
      pending_ = false;
    }
  }
  return image_;
}

void RenderTexture::DrawClear(const Color& color) {
  clear_ = color;
  pending_ = true;
  readPending_ = false;
  ++drawCount_;
}

// An empty callback is stored with owner 0, which DrawnAgainBy refuses, and leaves the pixels as
// they were.
void RenderTexture::DrawnBy(std::function<void(Image&)> readBack, std::uint64_t backend) {
  readBack_ = std::move(readBack);
  readBackBy_ = readBack_ ? backend : 0;
  readPending_ = static_cast<bool>(readBack_);
  pending_ = false;
  ++drawCount_;
}

bool RenderTexture::DrawnAgainBy(std::uint64_t backend) {
  if (backend == 0 || backend != readBackBy_ || !readBack_) return false;
  readPending_ = true;
  pending_ = false;
  ++drawCount_;
  return true;
}

Image& RenderTexture::DrawPixels() {
  // Settles a waiting clear or read-back first; otherwise the next read would paint over what the
  // caller draws.
  image();
  return image_;
}

void RenderTexture::Release() {
  // A read after this, with no draw between, gives transparent black at the same width and height.
  image_ = Image{};
  pending_ = false;
  readPending_ = false;
}

}  // namespace bookar
