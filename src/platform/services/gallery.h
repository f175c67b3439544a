#pragma once
// The phone's photo gallery. The headless form writes the PNG bytes into
// "<root>/<album>/<file name>", with the lowest number from 1 that is not
// taken in place of "{0}", so a new photo never replaces an earlier one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bookar {

// What became of a save: the file written, or why nothing was.
struct GallerySaveResult {
  bool saved = false;
  std::filesystem::path path;
  std::string error;
  explicit operator bool() const { return saved; }
};

class IGallery {
 public:
  virtual ~IGallery() = default;
  // `fileName` holds "{0}" where the number goes ("image {0}.png"). The
  // result says whether the photo is in the album, so the app never tells a
  // child a photo was kept when it was not.
  virtual GallerySaveResult SaveImage(const std::vector<std::uint8_t>& png, const std::string& album,
                                      const std::string& fileName) = 0;
};

class HeadlessGallery final : public IGallery {
 public:
  explicit HeadlessGallery(std::filesystem::path root) : root_(std::move(root)) {}
  GallerySaveResult SaveImage(const std::vector<std::uint8_t>& png, const std::string& album,
                              const std::string& fileName) override;

  // Files written, in order.
  const std::vector<std::filesystem::path>& saved() const { return saved_; }
  // Every save from now on fails with this reason (a full or missing
  // storage); an empty reason lets saves through again.
  void FailSaves(std::string reason) { failure_ = std::move(reason); }

 private:
  std::string failure_;
  std::filesystem::path root_;
  std::vector<std::filesystem::path> saved_;
};

}  // namespace bookar
