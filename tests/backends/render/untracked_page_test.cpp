// What stands on a page the tracker does not see is left out of the
// picture: a model, a particle system and a UI picture under the page's
// image target show once the page is found and go when it is lost.
#include <gtest/gtest.h>

#include "backends/render/gl_renderer.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/services/device.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"
#include "offscreen.h"

namespace bookar::render {
namespace {

constexpr int kPageW = 32, kPageH = 24;

class UntrackedPageTest : public testing::EngineTest {};

TEST_F(UntrackedPageTest, APagesContentIsDrawnOnlyWhileItsPageIsTracked) {
  std::string error;
  auto renderer = InstallOffscreen(engine, kPageW, kPageH, error);
  ASSERT_TRUE(renderer) << error;

  Create("Camera").AddComponent<Camera>().backgroundColor = Color::Black();
  SceneObject& page = Create("Page");
  auto& target = page.AddComponent<ImageTargetBehaviour>();
  target.targetName = "Page";
  SceneObject& model = CreateQuad("Model", &page);
  model.transform().SetLocalPosition(Vector3(0, 0, 0.5f));  // fills the view
  auto red = std::make_shared<Material>("Unlit/Color");
  red->SetColor(Color(1, 0, 0, 1));
  model.GetComponent<Renderer>()->SetSharedMaterial(red);
  SceneObject& badge = Create("Badge", &page);
  badge.AddComponent<RectTransform>().size = Vector2(8, 8);
  badge.AddComponent<UIImage>().color = Color(0, 1, 0, 1);

  auto centre = [&](int dx) {
    engine.Step();
    Image img = renderer->ReadScreen();
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(kPageH / 2) * kPageW + kPageW / 2 + dx) * 4];
    return Vector3(p[0], p[1], p[2]);
  };
  EXPECT_EQ(centre(0), Vector3(0, 0, 0)) << "never seen: neither the model nor the badge";
  EXPECT_EQ(centre(-10), Vector3(0, 0, 0));
  // The tracking step's hooks: the page found at the origin's pose, then a state with no page.
  target.OnTrackSuccess("1", "Page", Matrix4(1.0f));
  EXPECT_EQ(centre(0), Vector3(0, 255, 0)) << "the badge over the model";
  EXPECT_EQ(centre(-10), Vector3(255, 0, 0)) << "the model";
  FollowTrackedTargets(TrackingState{});
  EXPECT_EQ(centre(-10), Vector3(0, 0, 0)) << "lost: gone, though it stays where it was seen";
  EXPECT_EQ(centre(0), Vector3(0, 0, 0));
}

}  // namespace
}  // namespace bookar::render
