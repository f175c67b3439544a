// glTF models: the sample book's models (made by scripts/make-sample-models)
// read with their node hierarchy and base colours, drawn by a renderer that
// names them, and bad model names and files reported once.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "backends/render/model.h"
#include "platform/services/device.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"
#include "support/source_dir.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

namespace fs = std::filesystem;

fs::path Book() { return ::bookar::testing::SourceDir() / "content" / "sample-book"; }

TEST(ModelLoading, TheSampleModelsKeepTheirPartsHierarchyAndColours) {
  ModelData planet, molecule, block;
  std::string error;
  ASSERT_TRUE(LoadModel((Book() / "models" / "planet.gltf").string(), planet, error)) << error;
  ASSERT_EQ(planet.parts.size(), 1u);
  ASSERT_TRUE(planet.parts[0].baseTexture);
  EXPECT_EQ(planet.parts[0].baseTexture->width, 64);

  ASSERT_TRUE(LoadModel((Book() / "models" / "molecule.gltf").string(), molecule, error)) << error;
  ASSERT_EQ(molecule.parts.size(), 5u);  // an oxygen, two hydrogens, two bonds
  int hydrogens = 0;
  for (const ModelPart& p : molecule.parts) {
    Vector3 at(p.transform[3]);
    if (p.baseColor.r > 0.9f && p.baseColor.g > 0.9f) {  // white: a hydrogen, 0.75 from the oxygen
      ++hydrogens;
      EXPECT_NEAR(glm::length(at), 0.75f, 1e-4f);
      EXPECT_LT(at.y, 0);
    }
    if (p.baseColor.r < 0.7f) {  // a bond: from the oxygen out to its hydrogen, 0.75 long
      Vector3 tip(p.transform * Vector4(0, 1, 0, 1));
      EXPECT_NEAR(glm::length(tip), 0.75f, 1e-4f);
      EXPECT_LT(tip.y, 0);
    }
  }
  EXPECT_EQ(hydrogens, 2);

  ASSERT_TRUE(LoadModel((Book() / "models" / "block.gltf").string(), block, error)) << error;
  EXPECT_EQ(block.parts.size(), 5u);  // a body and four studs

  fs::path bad = fs::temp_directory_path() / ("bookar-bad-" + std::to_string(::getpid()) + ".gltf");
  std::ofstream(bad) << "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"mesh\": 3}], \"scenes\": [{\"nodes\": [0]}]}";
  EXPECT_FALSE(LoadModel(bad.string(), block, error));
  EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
  fs::remove(bad);
}

class ModelRenderTest : public testing::EngineTest {};

TEST_F(ModelRenderTest, ARendererNamingAModelDrawsItsPartsInTheirColours) {
  RenderOptions options;
  options.ambient = Color(1, 1, 1, 1);  // unlit colours, to read them back
  options.modelFolder = Book().string();
  std::string error;
  auto renderer = InstallOffscreen(engine, 64, 48, error, options);
  ASSERT_TRUE(renderer) << error;
  Create("Camera").AddComponent<Camera>();
  SceneObject& molecule = CreateQuad("Molecule");
  molecule.GetComponent<Renderer>()->mesh = "models/molecule.gltf";
  molecule.transform().SetPosition(Vector3(0, 0.2f, 2.5f));
  for (const char* bad : {"models/none.gltf", "../outside.gltf", "/etc/model.glb"}) CreateQuad(bad).GetComponent<Renderer>()->mesh = bad;
  engine.Step();
  engine.Step();
  Image img = renderer->ReadScreen();
  const std::uint8_t* centre = &img.pixels[(24 * 64 + 32) * 4];
  EXPECT_GT(centre[0], 200);  // the red oxygen
  EXPECT_LT(centre[1], 60);
  EXPECT_EQ(log.Count("Renderer: the model \"../outside.gltf\" must be a path inside the book; not drawn"), 1);
  EXPECT_EQ(log.Count("Renderer: the model \"/etc/model.glb\" must be a path inside the book; not drawn"), 1);
  int missing = 0;
  for (auto& line : log.Texts()) missing += line.find("models/none.gltf") != std::string::npos;
  EXPECT_EQ(missing, 1);
}

}  // namespace
}  // namespace bookar::render
