/*
 * Turns a UTF-8 string into an RGBA picture through FreeType. Create finds a font file and opens
 * it into Impl, which holds the library and the one face that measuring and drawing share. Render
 * decodes the text, splits it into lines by summing glyph advances, then writes the glyphs'
 * coverage into the alpha channel. The pixel size is state of the face, so Render sets it before
 * anything is measured.
 */
#include "backends/render/text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace bookar::render {

namespace {
// Code points of UTF-8 text; a broken sequence reads as U+FFFD.
std::vector<char32_t> Decode(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow, and each of those adds six bits. For E2 82 AC, n
    // is 2 and cp goes from 2 to 0x82 to 0x20AC. A stray continuation byte gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = n >= 0 && i + n < s.size() + (n == 0 ? 1 : 0);
    for (int k = 1; ok && k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // read.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

std::string FindFont() {
  if (const char* f = std::getenv("BOOKAR_FONT"); f && *f) return f;
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/freefont/FreeSans.ttf"})
    if (std::filesystem::exists(p)) return p;
  return "";
}
}  // namespace

struct TextRasterizer::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Impl() {
    // The face goes first: FT_Done_FreeType frees the faces its library still has open.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // Whole pixels from FreeType's 26.6 fixed point: 640 >> 6 is 10. A glyph that fails to load
  // counts as 0, matching the drawing loop, which skips it without moving the pen.
  int Advance(char32_t c) {
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT)) return 0;
    return static_cast<int>(face->glyph->advance.x >> 6);
  }
};

std::unique_ptr<TextRasterizer> TextRasterizer::Create(std::string& error) {
  std::string file = FindFont();
  if (file.empty()) {
    error = "no font found (install fonts-dejavu-core or set BOOKAR_FONT)";
    return nullptr;
  }
  std::unique_ptr<TextRasterizer> t(new TextRasterizer);
  t->impl_ = std::make_unique<Impl>();
  t->file_ = file;
  if (FT_Init_FreeType(&t->impl_->library) || FT_New_Face(t->impl_->library, file.c_str(), 0, &t->impl_->face)) {
    error = "cannot read the font " + file;
    return nullptr;
  }
  return t;
}

TextRasterizer::~TextRasterizer() = default;

void TextRasterizer::Render(const std::string& text, int pixelSize, int width, int height, Image& out) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  out.width = width;
  out.height = height;
  out.channels = 4;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = 255;
  FT_Face face = impl_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::clamp(pixelSize, 1, 512)))) return;

  // Lines: breaks at "\n", and wraps at the last space that still fits.
  std::vector<std::vector<char32_t>> lines(1);
  std::vector<char32_t> cps = Decode(text);
  int lineWidth = 0;
  std::size_t lastSpace = std::string::npos;
  for (char32_t c : cps) {
    auto& line = lines.back();
    if (c == U'\n') {
      lines.emplace_back();
      lineWidth = 0;
      lastSpace = std::string::npos;
      continue;
    }
    int a = impl_->Advance(c);
    if (lineWidth + a > width && !line.empty()) {
      if (c == U' ') {
        lines.emplace_back();
        lineWidth = 0;
        lastSpace = std::string::npos;
        continue;
      }
      // With room for five equal glyphs, "aaa bbb" overflows at the second b: the line is cut back
      // to "aaa" and the first b moves to the new line. Without a space, nothing is carried and
      // the word breaks here.
      std::vector<char32_t> carry;
      if (lastSpace != std::string::npos) {
        carry.assign(line.begin() + static_cast<std::ptrdiff_t>(lastSpace) + 1, line.end());
        line.resize(lastSpace);
      }
      lines.push_back(carry);
      lineWidth = 0;
      for (char32_t k : carry) lineWidth += impl_->Advance(k);
      lastSpace = std::string::npos;
    }
    // The pushes above can move the lines in memory, so `line` is not used from here on.
    if (c == U' ') lastSpace = lines.back().size();
    lines.back().push_back(c);
    lineWidth += a;
  }

  int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  int lineHeight = static_cast<int>(face->size->metrics.height >> 6);
  // Negative when the block is taller than the box; the bounds test below then cuts it at both
  // ends.
  int top = (height - lineHeight * static_cast<int>(lines.size())) / 2;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    int w = 0;
    for (char32_t c : lines[l]) w += impl_->Advance(c);
    int penX = (width - w) / 2, baseline = top + static_cast<int>(l) * lineHeight + ascender;
    for (char32_t c : lines[l]) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
      FT_GlyphSlot g = face->glyph;
      const FT_Bitmap& bm = g->bitmap;
      for (unsigned row = 0; row < bm.rows; ++row)
        for (unsigned col = 0; col < bm.width; ++col) {
          int x = penX + g->bitmap_left + static_cast<int>(col), y = baseline - g->bitmap_top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          std::uint8_t v = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
          std::uint8_t& a = out.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
          // Neighbouring glyph boxes can overlap, so the larger coverage stays.
          a = std::max(a, v);
        }
      penX += static_cast<int>(g->advance.x >> 6);
    }
  }
}

}  // namespace bookar::render
