// A small scene of lit, textured models compared with a picture the project
// rendered once and keeps under tests/ (BOOKAR_UPDATE_REFERENCES=1 writes it
// again, after a change that is meant to alter the look).
#include <cmath>
#include <cstdlib>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "backends/render/gl_renderer.h"
#include "platform/services/device.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "support/engine_test.h"
#include "reference_picture.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

class ReferenceTest : public testing::EngineTest {};

TEST_F(ReferenceTest, LitModelsMatchTheKeptPicture) {
  std::string error;
  auto renderer = InstallOffscreen(engine, 96, 72, error);
  ASSERT_TRUE(renderer) << error;

  Create("Camera").AddComponent<Camera>().backgroundColor = Color(0.1f, 0.15f, 0.3f, 1);
  SceneObject& sun = Create("Sun");
  sun.AddComponent<Light>().intensity = 0.9f;
  sun.transform().SetRotation(glm::angleAxis(glm::radians(40.0f), glm::normalize(Vector3(1, 1, 0))));
  // A planet: a sphere with a banded texture.
  auto bands = std::make_shared<Texture2D>(8, 8);
  Image& px = bands->pixels();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = &px.pixels[(y * 8 + x) * 4];
      bool band = (y / 2) % 2 == 0;
      p[0] = band ? 230 : 60, p[1] = band ? 160 : 120, p[2] = band ? 60 : 200, p[3] = 255;
    }
  auto planet = std::make_shared<Material>("Lit");
  planet->SetMainTexture(bands);
  planet->SetColor(Color::White());
  SceneObject& sphere = CreateQuad("Planet");
  sphere.GetComponent<Renderer>()->mesh = "Sphere";
  sphere.GetComponent<Renderer>()->SetSharedMaterial(planet);
  sphere.transform().SetPosition(Vector3(-0.7f, 0, 3));
  // A building block: a tilted red cube, and a green cylinder.
  auto red = std::make_shared<Material>("Lit");
  red->SetColor(Color(0.9f, 0.2f, 0.2f, 1));
  SceneObject& cube = CreateQuad("Block");
  cube.GetComponent<Renderer>()->mesh = "Cube";
  cube.GetComponent<Renderer>()->SetSharedMaterial(red);
  cube.transform().SetPosition(Vector3(0.7f, 0.3f, 3));
  cube.transform().SetRotation(glm::angleAxis(glm::radians(35.0f), glm::normalize(Vector3(1, 2, 0.5f))));
  auto green = std::make_shared<Material>("Lit");
  green->SetColor(Color(0.2f, 0.8f, 0.3f, 1));
  SceneObject& rod = CreateQuad("Rod");
  rod.GetComponent<Renderer>()->mesh = "Cylinder";
  rod.GetComponent<Renderer>()->SetSharedMaterial(green);
  rod.transform().SetPosition(Vector3(0.6f, -0.55f, 3));
  rod.transform().SetLocalScale(Vector3(0.3f, 0.15f, 0.3f));
  rod.transform().SetRotation(glm::angleAxis(glm::radians(90.0f), Vector3(0, 0, 1)));
  engine.Step();
  Image img = renderer->ReadScreen();
  cv::Mat rgba(img.height, img.width, CV_8UC4, img.pixels.data()), got;
  cv::cvtColor(rgba, got, cv::COLOR_RGBA2BGR);

  ExpectMatchesReference(got, "lit_models.png");
}

}  // namespace
}  // namespace bookar::render
