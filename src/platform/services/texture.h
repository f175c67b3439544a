#pragma once
// Textures as the engine hands them around: pictures from the catalogue or
// made by code, render targets that cameras draw into, live camera feeds and
// video pictures. Each reads as an Image in memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/assets.h"
#include "platform/image.h"
#include "platform/math.h"

namespace bookar {

class Texture {
 public:
  virtual ~Texture() = default;
  std::string name;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The pixels as they are this frame.
  virtual const Image& image() const = 0;
};

class RenderTexture;

// A picture held in memory.
class Texture2D final : public Texture {
 public:
  Texture2D() = default;
  Texture2D(int width, int height);  // RGBA, transparent black
  explicit Texture2D(Image image) : image_(std::move(image)) {}

  // The one texture of a catalogue picture: every use of the asset shares it.
  static std::shared_ptr<Texture2D> FromAsset(const std::shared_ptr<const TextureAsset>& asset);

  int width() const override { return image_.width; }
  int height() const override { return image_.height; }
  const Image& image() const override { return image_; }
  // Writable pixels; a renderer uploads the picture again after this.
  Image& pixels() {
    ++revision_;
    return image_;
  }
  std::uint64_t revision() const { return revision_; }

  // Copies the rectangle (x, y, w, h) of a render target into this texture
  // at (dstX, dstY); rows are counted from the top in both.
  void ReadPixels(const RenderTexture& source, int x, int y, int w, int h, int dstX, int dstY);

 private:
  Image image_;
  std::uint64_t revision_ = 0;
};

// What a camera draws into. Colour is 8-bit RGBA.
class RenderTexture final : public Texture {
 public:
  RenderTexture(int width, int height, int depthBits = 24);

  int width() const override { return width_; }
  int height() const override { return height_; }
  int depth() const { return depth_; }
  const Image& image() const override;

  // Headless drawing: the camera's clear colour, filled in when the pixels
  // are read.
  void DrawClear(const Color& color);
  std::uint64_t drawCount() const { return drawCount_; }
  // The pixels to draw over what the camera drew this frame (software
  // drawing of camera content).
  Image& DrawPixels();
  // A render backend drew into it: the pixels are read back through
  // `readBack` (rows from the top) when they are next asked for.
  // `backend` (a number the backend keeps for itself) lets it say next time
  // that it drew again with the same read-back: DrawnAgainBy re-arms it
  // without a new callback (false when the last one came from elsewhere).
  void DrawnBy(std::function<void(Image&)> readBack, std::uint64_t backend = 0);
  bool DrawnAgainBy(std::uint64_t backend);
  // Frees the pixels; drawing into it again brings them back.
  void Release();

 private:
  int width_, height_, depth_;
  mutable Image image_;
  mutable bool pending_ = false;
  Color clear_;
  std::uint64_t drawCount_ = 0;
  std::function<void(Image&)> readBack_;
  std::uint64_t readBackBy_ = 0;
  mutable bool readPending_ = false;
};

}  // namespace bookar
