#pragma once
// The phone's photo gallery. The headless form writes the PNG bytes into
// "<root>/<album>/<file name>", with the lowest number from 1 that is not
// taken in place of "{0}", so a new photo never replaces an earlier one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bookar {

class IGallery {
 public:
  virtual ~IGallery() = default;
  // `fileName` holds "{0}" where the number goes ("image {0}.png").
  // Failures are the gallery's own business; nothing is returned to the app.
  virtual void SaveImage(const std::vector<std::uint8_t>& png, const std::string& album, const std::string& fileName) = 0;
};

class HeadlessGallery final : public IGallery {
 public:
  explicit HeadlessGallery(std::filesystem::path root) : root_(std::move(root)) {}
  void SaveImage(const std::vector<std::uint8_t>& png, const std::string& album, const std::string& fileName) override;

  // Files written, in order.
  const std::vector<std::filesystem::path>& saved() const { return saved_; }

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> saved_;
};

}  // namespace bookar
