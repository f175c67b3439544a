/*
 * Checks render textures as named content in two ways. One test puts a texture in a catalogue by
 * hand and builds a scene in which a camera and an image both name it; the other loads a catalogue
 * file with bad sizes and reads the reported paths. The fixture fills the shared component
 * registry with the engine's types, which the scene document needs, and clears it afterwards.
 */
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/content/book_project.h"
#include "platform/content/builtin_components.h"
#include "platform/content/registry.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

class RenderTextureContentTest : public testing::EngineTest {
 protected:
  void SetUp() override { RegisterEngineComponents(ComponentRegistry::Get()); }
  void TearDown() override { ComponentRegistry::Get().Clear(); }
};

TEST_F(RenderTextureContentTest, ACameraAndAnImageShareTheNamedRenderTexture) {
  AssetCatalogue assets;
  auto rt = std::make_shared<RenderTextureAsset>();
  rt->name = "Capture";
  rt->width = 320;
  rt->height = 240;
  // Has to be in the catalogue before the scene is built, because the build looks the name
  // "Capture" up there.
  assets.Add(std::shared_ptr<const RenderTextureAsset>(rt));
  auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "CaptureCamera", "components": [{"type": "Camera", "targetTexture": "Capture"}]},
    {"name": "Preview", "components": [{"type": "RawImage", "texture": "Capture"}]}]})");
  Scene s("t", true);
  std::vector<LoadError> errors;
  ASSERT_TRUE(BuildSceneFromJson(doc, "t.json", s, &assets, errors)) << errors[0].ToString();
  auto* cam = s.FindPath("CaptureCamera")->GetComponent<Camera>();
  auto* img = s.FindPath("Preview")->GetComponent<RawImage>();
  ASSERT_TRUE(cam->targetTexture);
  EXPECT_EQ(cam->targetTexture->width(), 320);
  // Compares addresses: both components must hold the one texture from the catalogue, not two of
  // equal size, or the image would not show what the camera draws.
  EXPECT_EQ(cam->targetTexture.get(), img->texture.get());
}

TEST_F(RenderTextureContentTest, TheCatalogueChecksSizes) {
  auto dir = std::filesystem::temp_directory_path() / ("bookar-rt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Big has a zero width and is reported at the entry, while Odd has a valid size and is reported
  // at its depth key, so each entry tests one rule.
  std::ofstream(dir / "assets.json") << R"({"renderTextures": {"Big": {"width": 0, "height": 10}, "Odd": {"width": 8, "height": 8, "depth": 7}}})";
  AssetCatalogue assets;
  std::vector<LoadError> errors;
  EXPECT_FALSE(assets.Load((dir / "assets.json").string(), dir.string(), {}, errors));
  // Stops the test before errors[1] is read if fewer were reported.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].path, "/renderTextures/Big");
  EXPECT_EQ(errors[1].path, "/renderTextures/Odd/depth");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bookar
