#pragma once
// Text labels through FreeType with a packaged font, found at run time
// (BOOKAR_FONT, else DejaVu Sans or Liberation Sans from the system's
// font folders).
#include <memory>
#include <string>

#include "platform/image.h"

namespace bookar::render {

class TextRasterizer {
 public:
  // Null with the reason in `error` when no font can be read.
  static std::unique_ptr<TextRasterizer> Create(std::string& error);
  ~TextRasterizer();
  const std::string& fontFile() const { return file_; }

  // Lays `text` (UTF-8; "\n" breaks a line, long lines wrap at spaces) out in
  // a width x height box at `pixelSize`, each line centred and the block
  // centred upright; what does not fit is cut off. `out` is RGBA: white with
  // the glyphs' coverage as alpha, rows from the top.
  void Render(const std::string& text, int pixelSize, int width, int height, Image& out);

 private:
  TextRasterizer() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string file_;
};

}  // namespace bookar::render
