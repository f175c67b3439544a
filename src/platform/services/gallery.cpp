/*
 * Saves a picture as a new numbered file in an album folder. A save checks for a set failure and
 * then the names before it touches the disk, then tries numbers upwards until a file can be
 * created. Failures go through one helper that logs the text and puts it in the result.
 */
#include "platform/services/gallery.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/format.h"
#include "platform/log.h"

namespace bookar {

namespace {
// One plain name: never a path that could leave the album folder.
bool PlainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find_first_of("/\\") == std::string::npos &&
         s.find('\0') == std::string::npos;
}
}  // namespace

GallerySaveResult HeadlessGallery::SaveImage(const std::vector<std::uint8_t>& png, const std::string& album,
                                             const std::string& fileName) {
  GallerySaveResult result;
  auto fail = [&result](std::string error) {
    Log::Error(error);
    result.error = std::move(error);
    return result;
  };
  if (!failure_.empty()) return fail(Cat("Gallery: cannot save \"", fileName, "\": ", failure_));
  auto at = fileName.find("{0}");
  if (!PlainName(album) || !PlainName(fileName) || at == std::string::npos) {
    return fail(Cat("Gallery: cannot save \"", fileName, "\" into album \"", album,
                    "\": album and file name must be plain names and the file name must hold {0}"));
  }
  std::filesystem::path dir = root_ / album;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(Cat("Gallery: cannot create ", dir.string(), ": ", ec.message()));
  for (int n = 1; n < 1000000; ++n) {
    // "image {0}.png" gives at = 6, so n = 3 makes "image 3.png"; at + 3 skips the three
    // characters of {0}.
    std::string name = fileName.substr(0, at) + std::to_string(n) + fileName.substr(at + 3);
    std::filesystem::path path = dir / name;
    // "x": created only when it does not exist yet, so no photo is ever replaced.
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) {
      // Only a taken number is worth another try; a different error ends the save.
      if (errno == EEXIST) continue;
      return fail(Cat("Gallery: cannot write ", path.string(), ": ", std::generic_category().message(errno)));
    }
    bool ok = png.empty() || std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that it runs even after a short write, and a failed flush counts as a
    // failed save.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
      // A partial file would pass for a photo and keep its number taken.
      std::filesystem::remove(path, ec);
      return fail(Cat("Gallery: cannot write ", path.string()));
    }
    saved_.push_back(path);
    result.saved = true;
    result.path = path;
    return result;
  }
  return fail(Cat("Gallery: album \"", album, "\" has no free number for \"", fileName, "\""));
}

}  // namespace bookar
