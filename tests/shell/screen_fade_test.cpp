/*
 * Checks how ScreenFade moves the alpha of a panel's image and when it shows the panel, hides it
 * and runs the callbacks. Each test calls Build first, which loads a new scene and points fade,
 * image and panelObject into it, then requests fades and steps the engine by counted frames. A
 * fade of 0.5 s takes 30 frames, so checks after 29 and 30 frames catch its end exactly.
 */
#include "platform/services/ui.h"
#include "shell/screen_fade.h"
#include "support/engine_test.h"

namespace bookar::testing {
namespace {

class ScreenFadeTest : public EngineTest {
 protected:
  void Build(bool fadeInOnStart = false, float before = 0, bool fadeOutOnStart = false) {
    LoadScene("Fade", [&](Scene& s) {
      auto& canvas = s.CreateObject("Canvas");
      auto& panel = s.CreateObject("Fade", &canvas);
      image = &panel.AddComponent<UIImage>();
      image->color = Color(0, 0, 0, 0.5f);  // as authored
      fade = &canvas.AddComponent<ScreenFade>();
      fade->fade = &panel.transform();
      fade->fadeTime = 0.5f;
      fade->fadeInOnStart = fadeInOnStart;
      fade->fadeOutOnStart = fadeOutOnStart;
      fade->timeBeforeFadeIn = before;
      panelObject = &panel;
    });
  }
  ScreenFade* fade = nullptr;
  UIImage* image = nullptr;
  SceneObject* panelObject = nullptr;
};

TEST_F(ScreenFadeTest, FadeOutRunsItsCallbackOnceAndLeavesThePanelShown) {
  Build();
  int calls = 0;
  fade->FadeOut([&] { ++calls; });
  // The start alpha is set within the call, before any frame runs, and replaces the authored 0.5.
  EXPECT_EQ(image->color.a, 0);
  EXPECT_TRUE(panelObject->activeSelf());
  engine.RunFrames(29);
  EXPECT_EQ(calls, 0);
  // 29 of 30 frames give an alpha of about 0.97.
  EXPECT_GT(image->color.a, 0.9f);
  engine.Step();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(image->color.a, 1);
  engine.RunFrames(30);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(panelObject->activeSelf());
  EXPECT_FALSE(fade->isFading());
}

TEST_F(ScreenFadeTest, FadeInFromAFadeOutsCallbackRunsInFull) {
  Build();
  int inDone = 0;
  // The inner fade begins while the outer one is finishing. If the end of the fade-out wrote its
  // alpha or state afterwards, the fade-in would be cut short.
  fade->FadeOut([&] { fade->FadeIn([&] { ++inDone; }); });
  engine.RunFrames(30);
  EXPECT_EQ(image->color.a, 1);  // the fade-in starts from opaque
  engine.RunFrames(30);
  EXPECT_EQ(inDone, 1);
  EXPECT_EQ(image->color.a, 0);
  EXPECT_FALSE(panelObject->activeSelf());  // hidden at the end of a fade-in
  EXPECT_EQ(image->color.r, 0);
}

TEST_F(ScreenFadeTest, AFadeRequestedDuringAnotherRunsItsFullRangeAndBothCallbacksRun) {
  // 30 frames a fade; the second request comes 10 frames into the first.
  struct Case {
    bool outFirst;
    float alphaAfterOneStep;  // the second fade's own first step, from its own start
    std::vector<std::string> done;
    bool panelShownAtEnd;
    float alphaAtEnd;
  };
  // The first fade runs from frame 0 to 30 and the second from frame 10 to 40. Neither cancels the
  // other's callback, but the alpha follows the later request.
  const Case cases[] = {
      {true, 1 - 1 / 30.0f, {"out@30", "in@40"}, false, 0},
      // The fade-in ends first and hides the panel; the fade-out still ends.
      {false, 1 / 30.0f, {"in@30", "out@40"}, false, 1},
  };
  for (const Case& c : cases) {
    Build();
    std::vector<std::string> done;
    int frames = 0;
    // The text pointer is copied because the parameter is gone when the callback runs, while
    // frames is held by reference so that the callback records the frame it runs in.
    auto note = [&](const char* what) { return [&, what] { done.push_back(std::string(what) + "@" + std::to_string(frames)); }; };
    auto second = [&] {
      if (c.outFirst) fade->FadeIn(note("in"));
      else fade->FadeOut(note("out"));
    };
    if (c.outFirst) fade->FadeOut(note("out"));
    else fade->FadeIn(note("in"));
    // The counter goes up before the step, so a callback inside the 30th step notes 30 and not 29.
    for (; frames < 10;) ++frames, engine.Step();
    second();
    EXPECT_EQ(image->color.a, c.outFirst ? 1 : 0) << "its start alpha is set at once";
    ++frames, engine.Step();
    EXPECT_NEAR(image->color.a, c.alphaAfterOneStep, 1e-4f);
    while (frames < 50) ++frames, engine.Step();
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(panelObject->activeSelf(), c.panelShownAtEnd);
    EXPECT_EQ(image->color.a, c.alphaAtEnd);
  }
}

TEST_F(ScreenFadeTest, FadeInOnStartWaitsThenUncovers) {
  // With both start flags set, only the fade-in shows: the alpha holds for 60 frames, jumps to 1
  // and reaches 0 at frame 90.
  Build(/*fadeInOnStart=*/true, /*before=*/1.0f, /*fadeOutOnStart=*/true);
  engine.RunFrames(59);
  EXPECT_EQ(image->color.a, 0.5f);  // as authored for the first second
  engine.Step();
  EXPECT_EQ(image->color.a, 1);  // set opaque, then faded in
  engine.RunFrames(30);
  EXPECT_EQ(image->color.a, 0);
  EXPECT_FALSE(panelObject->activeSelf());
}

TEST_F(ScreenFadeTest, ClearAndSingleInstance) {
  Build();
  // A null callback is allowed.
  fade->FadeOut(nullptr);
  engine.RunFrames(30);
  // Clearing makes the image transparent but leaves the panel active, unlike the end of a fade-in,
  // which hides it.
  fade->ClearScreenFade();
  EXPECT_EQ(image->color.a, 0);
  EXPECT_TRUE(panelObject->activeSelf());
  EXPECT_EQ(ScreenFade::SetAlpha(Color(0.2f, 0.3f, 0.4f, 1), 0.5f), Color(0.2f, 0.3f, 0.4f, 0.5f));
  auto& second = scene().CreateObject("Second");
  Ref<SceneObject> ref(&second);
  // The second instance removes its whole object, not just the component, so the reference turns
  // false while Instance keeps the first one.
  second.AddComponent<ScreenFade>();
  EXPECT_FALSE(ref);
  EXPECT_EQ(ScreenFade::Instance.get(), fade);
}

}  // namespace
}  // namespace bookar::testing
