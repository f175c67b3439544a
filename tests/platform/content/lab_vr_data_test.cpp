// The catalogue's lab VR data: a clip and three wall pictures by name, each
// optional; unknown keys and names that are not in the catalogue are errors.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/content/asset_catalogue.h"

namespace bookar {
namespace {

TEST(LabVRDataCatalogueTest, EntriesNameTheirClipAndPicturesAndBadOnesAreReported) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // directory.
  auto dir = std::filesystem::temp_directory_path() / ("bookar-lab-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so the files are complete on disk
  // before Load looks at them.
  std::ofstream(dir / "clip.avi") << "x";
  std::ofstream(dir / "wall.png") << "x";
  std::ofstream(dir / "assets.json") << R"({
    "videos": {"LabClip": {"file": "clip.avi"}},
    "textures": {"Wall": {"file": "wall.png"}},
    "labVRData": {
      "Crystals": {"videoClip": "LabClip", "leftTexture": "Wall", "midTexture": "Wall", "rightTexture": "Wall"},
      "PicturesOnly": {"midTexture": "Wall"},
      "Typo": {"videoclip": "LabClip"},
      "Dangling": {"videoClip": "Nope"}}})";
  AssetCatalogue assets;
  std::vector<LoadError> errors;
  EXPECT_FALSE(assets.Load((dir / "assets.json").string(), dir.string(), {}, errors));
  // Exactly two errors also means that PicturesOnly, which leaves out three of the four keys, is
  // not a fault. Dangling is reported before Typo although the document has them the other way
  // round.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].path, "/labVRData/Dangling/videoClip");
  EXPECT_EQ(errors[1].path, "/labVRData/Typo/videoclip");

  auto crystals = assets.Find<LabVRData>("Crystals");
  ASSERT_NE(crystals, nullptr);
  EXPECT_EQ(crystals->VideoClip(), assets.Find<VideoClipAsset>("LabClip"));
  EXPECT_EQ(crystals->LeftTexture(), assets.Find<TextureAsset>("Wall"));
  EXPECT_EQ(crystals->RightTexture(), assets.Find<TextureAsset>("Wall"));
  auto pictures = assets.Find<LabVRData>("PicturesOnly");
  ASSERT_NE(pictures, nullptr);
  // A key that was left out reads as null, so users of the data must check each part before using
  // it.
  EXPECT_EQ(pictures->VideoClip(), nullptr);
  EXPECT_EQ(pictures->LeftTexture(), nullptr);
  // An entry with an unknown key is dropped as a whole, while the good entries of the same file
  // can still be found although Load returned false.
  EXPECT_EQ(assets.Find<LabVRData>("Typo"), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bookar
