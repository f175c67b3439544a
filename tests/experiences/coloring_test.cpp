// The colouring page: the click's sound and grow-in, the one-frame capture
// of the page into the model's texture, hover, loss and reset.
#include "experience_fixture.h"
#include "experiences/coloring_experience.h"
#include "experiences/model_experience.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/services/rendering.h"

namespace bookar::testing {
namespace {

// A page picture of four coloured quarters: left top red, right top green,
// left bottom blue, right bottom yellow.
Image Quarters(int w, int h) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 4;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      static const std::uint8_t kQuarter[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
      const std::uint8_t* c = kQuarter[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  return img;
}

class ColoringTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    AddSound(InteractiveColoringPage::kDeploySound, 1.0);
    AddSound("Other", 5.0);
    tracking->SetPageImage(Quarters(200, 280));
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0.1);
      experience = &p.object->AddComponent<ColoringExperience>();
      experience->enableOnIntroComplete = true;
      auto& capture = s.CreateObject("CaptureCamera", p.object);
      renderCamera = &capture.AddComponent<Camera>();
      renderCamera->targetTexture = std::make_shared<RenderTexture>(64, 32);
      renderCamera->targetTexture->name = "PageCapture";
      view = &capture.AddComponent<TrackedPageView>();
      view->region = {0, 0, 1, 0.5f};  // the top half of the page
      auto& model = s.CreateObject("Butterfly", p.object);
      model.transform().SetLocalScale({2, 2, 2});
      model.AddComponent<Renderer>().SetSharedMaterial(std::make_shared<Material>());
      model.SetActive(false);
      auto& b = Item(s, *p.object, "ColorButton", {0, 0, 3});
      button = &b.AddComponent<InteractiveColoringPage>();
      button->renderCamera = renderCamera;
      button->targetObject = &model;
      experience->coloringPage = button;
      // A model button on the same page, to click something else.
      models = &p.object->AddComponent<ModelExperience>();
      models->enableOnIntroComplete = true;
      auto& other = Item(s, *p.object, "OtherButton", {2, 0, 3});
      otherItem = &other.AddComponent<InteractiveModel>();
      otherItem->model = &s.CreateObject("OtherModel", p.object);
      otherItem->audioID = "Other";
      this->model = &model;
      AddRig(s);
    });
    engine.Step();
    Show("Page1");
    engine.RunFrames(10);
  }

  // Gazes at the button until the full reticle clicks it; returns after
  // the click's frame.
  void Click() {
    Look(button->gameObject());
    for (int i = 0; i < 2 * kClickFrames && !button->IsTriggered(); ++i) engine.Step();
    ASSERT_TRUE(button->IsTriggered());
  }

  ColoringExperience* experience = nullptr;
  InteractiveColoringPage* button = nullptr;
  Camera* renderCamera = nullptr;
  TrackedPageView* view = nullptr;
  SceneObject* model = nullptr;
  ModelExperience* models = nullptr;
  InteractiveModel* otherItem = nullptr;
};

TEST_F(ColoringTest, AClickGrowsTheModelAndCapturesThePageOnce) {
  EXPECT_FALSE(renderCamera->enabled()) << "the capture camera is off until a click";
  EXPECT_TRUE(button->gameObject().activeSelf());
  EXPECT_EQ(button->pageManager.get(), experience);
  Click();  // the click's frame has been rendered and has ended
  const auto clickFrame = frame();
  EXPECT_TRUE(audio->IsPlaying(InteractiveColoringPage::kDeploySound));
  EXPECT_TRUE(model->activeSelf());
  EXPECT_FALSE(button->outline()->activeSelf());
  EXPECT_EQ(model->transform().localScale(), Vector3(0, 0, 0)) << "the grow-in starts from nothing";
  EXPECT_FALSE(renderCamera->enabled()) << "off again at the end of the click's frame";
  EXPECT_EQ(renderCamera->renderCount(), 1u) << "exactly one frame drawn";
  EXPECT_EQ(view->drawn(), 1u);
  auto& material = *model->GetComponent<Renderer>()->sharedMaterial();
  ASSERT_EQ(material.mainTexture(), renderCamera->targetTexture) << "the render texture itself, not a copy";
  EXPECT_TRUE(model->GetComponent<Renderer>()->HasOwnInstance());

  // The top half of the page: red on the left, green on the right.
  const Image& img = material.mainTexture()->image();
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 32);
  auto px = [&](int x, int y) {
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(5, 5), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px(60, 28), (std::vector<int>{0, 255, 0}));

  // Grow-in: easeOutBack over 3 s to the authored scale.
  float peak = 0;
  while (frame() < clickFrame + 179) {  // a tween takes its first step in the next frame
    engine.Step();
    peak = std::max(peak, model->transform().localScale().x);
  }
  EXPECT_GT(peak, 2.05f) << "overshoot";
  EXPECT_NE(model->transform().localScale(), Vector3(2, 2, 2));
  engine.Step();
  EXPECT_EQ(model->transform().localScale(), Vector3(2, 2, 2));
  engine.RunFrames(120);
  EXPECT_EQ(renderCamera->renderCount(), 1u) << "captured once";
}

TEST_F(ColoringTest, WhileTheModelIsOutTheReticleHidesOverTheButtonAndNeverFills) {
  Click();
  engine.RunFrames(5);
  EXPECT_FALSE(reticle->isOn);
  EXPECT_FALSE(reticle->isTweening);
  LookAway();
  engine.Step();
  EXPECT_TRUE(reticle->isOn) << "leaving the button shows the reticle";
  EXPECT_FALSE(reticle->previousGazeInteraction) << "and forgets the click";
  Look(button->gameObject());
  engine.RunFrames(3);
  EXPECT_FALSE(reticle->isOn);
  EXPECT_FALSE(reticle->isTweening) << "triggered: no fill";
}

TEST_F(ColoringTest, ALossMidGrowCancelsItAndTheNextClickCapturesAgain) {
  Click();
  engine.RunFrames(30);  // half a second into the grow-in
  Hide();
  EXPECT_FALSE(button->gameObject().activeSelf());
  EXPECT_FALSE(model->activeSelf());
  EXPECT_TRUE(button->outline()->activeSelf());
  EXPECT_FALSE(button->IsTriggered());
  EXPECT_EQ(model->transform().localScale(), Vector3(2, 2, 2)) << "back to its authored scale";
  engine.RunFrames(200);
  EXPECT_EQ(model->transform().localScale(), Vector3(2, 2, 2)) << "the cut-short grow-in does not go on";

  // Found again: the button is ready; the new click captures the page as it looks now.
  Image blue = Quarters(200, 280);
  for (std::size_t i = 0; i < blue.pixels.size(); i += 4) {
    blue.pixels[i] = blue.pixels[i + 1] = 0;
    blue.pixels[i + 2] = 200;
  }
  tracking->SetPageImage(blue);
  Show("Page1");
  engine.Step();
  ASSERT_TRUE(button->gameObject().activeSelf());
  Click();
  engine.RunFrames(2);
  EXPECT_EQ(renderCamera->renderCount(), 2u);
  EXPECT_FALSE(renderCamera->enabled());
  const Image& img = renderCamera->targetTexture->image();
  EXPECT_EQ(img.pixels[2], 200);
  engine.RunFrames(180);
  EXPECT_EQ(model->transform().localScale(), Vector3(2, 2, 2)) << "grows to the authored scale, not the cut-short one";
}

TEST_F(ColoringTest, ALossBeforeTheCaptureAbandonsItWithTheCameraOff) {
  button->Clicked();  // a click outside the frame loop: its frame has not rendered yet
  ASSERT_TRUE(renderCamera->enabled());
  Hide();
  engine.RunFrames(2);
  EXPECT_FALSE(renderCamera->enabled());
  EXPECT_EQ(renderCamera->renderCount(), 0u);
  EXPECT_FALSE(model->GetComponent<Renderer>()->sharedMaterial()->mainTexture()) << "nothing assigned";
}

TEST_F(ColoringTest, AClickOnAnotherItemOfThePageHidesTheColouringButton) {
  Look(otherItem->gameObject());
  engine.RunFrames(kClickFrames);
  EXPECT_TRUE(otherItem->modelPlaying());
  EXPECT_FALSE(button->gameObject().activeSelf());
  EXPECT_FALSE(reticle->isOn);
}

}  // namespace
}  // namespace bookar::testing
