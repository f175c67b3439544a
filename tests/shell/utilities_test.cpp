// Small shell components: counting dots, a screen kept awake, a looping
// page sound, a button that opens a web address.
#include "ar/image_target_manager.h"
#include "platform/services/headless.h"
#include "platform/services/ui.h"
#include "shell/shell_utilities.h"
#include "support/engine_test.h"

namespace bookar::testing {
namespace {

// Installing the headless services in SetUp, before a scene is loaded, lets each test read back
// what a component asked of the screen, the OS or the audio.
class ShellUtilitiesTest : public EngineTest {
 protected:
  void SetUp() override { services = InstallHeadlessServices(engine); }
  HeadlessServiceSet services;
};

TEST_F(ShellUtilitiesTest, TheDotsCountUpEveryQuarterSecond) {
  // The empty base checks that the dots alone also count and wrap: "", ".", "..", "..." and back
  // to "".
  for (std::string base : {"Loading", ""}) {
    Text* label = nullptr;
    LoadScene("Dots" + base, [&](Scene& s) {
      SceneObject& o = s.CreateObject("Label");
      label = &o.AddComponent<Text>();
      o.AddComponent<TextWithAnimatedDots>().baseText = base;
    });
    engine.Step();  // the scene starts
    double start = engine.time().time;
    std::vector<std::string> seen{label->text};
    std::vector<double> at{start};
    // The extra half step absorbs rounding in the summed clock. After 60 steps the loop still
    // takes one more, so a wrap that comes a frame after 1.0 s is caught.
    while (engine.time().time < start + 1.0 + kStep / 2) {
      engine.Step();
      // Only changes are recorded, so seen and at stay paired: entry k is the kth change, due at k
      // times 0.25 s.
      if (label->text != seen.back()) {
        seen.push_back(label->text);
        at.push_back(engine.time().time);
      }
    }
    for (std::size_t k = 1; k < at.size(); ++k)  // one step every 0.25 s, to the frame
      EXPECT_NEAR(at[k] - start, 0.25 * static_cast<double>(k), kStep * 1.01) << k;
    EXPECT_EQ(seen, (std::vector<std::string>{base, base + ".", base + "..", base + "...", base}));
  }
}

TEST_F(ShellUtilitiesTest, TheScreenStaysAwakeAndAddressesGoToTheOs) {
  SimpleOpenURL* url = nullptr;
  LoadScene("Shell", [&](Scene& s) {
    s.CreateObject("Awake").AddComponent<ScreenSleepControl>();
    url = &s.CreateObject("Link").AddComponent<SimpleOpenURL>();
  });
  // Loading the scene leaves the system setting in place; the component changes it in the first
  // step.
  EXPECT_EQ(services.screen->sleepTimeout(), kSleepSystemSetting);
  engine.Step();
  EXPECT_EQ(services.screen->sleepTimeout(), kSleepNever);
  url->OpenURL("https://example.org/parents?book=1");
  EXPECT_EQ(services.application->openedUrls(), std::vector<std::string>{"https://example.org/parents?book=1"});
}

TEST_F(ShellUtilitiesTest, ALoopingSoundFadesOutWhenItsPageIsLost) {
  auto event = std::make_shared<AudioEventAsset>();
  event->name = "Hum";
  event->loop = true;
  // The event lasts 2 s and the test runs for 3 s, so it can still be playing only because it
  // loops.
  event->duration = 2;
  services.audio->AddEvent(event);
  ExtendedTrackableEventHandler* page = nullptr;
  LoopingBackgoundAudio* sound = nullptr;
  LoadScene("Page", [&](Scene& s) {
    SceneObject& target = s.CreateObject("Page1");
    page = &target.AddComponent<ExtendedTrackableEventHandler>();
    // The sound sits two levels below the handler (Page1, Models, Sound), so the lookup has to
    // climb past a parent without one.
    SceneObject& holder = s.CreateObject("Sound", &s.CreateObject("Models", &target));
    sound = &holder.AddComponent<LoopingBackgoundAudio>();
    sound->audioName = "Hum";
  });
  engine.Step();
  EXPECT_EQ(sound->trackableHandler.get(), page);
  sound->PlayAudio();
  engine.RunFor(3);
  EXPECT_TRUE(services.audio->IsPlaying("Hum"));
  // The event is raised by hand, with no tracker involved. The checks at 0.9 s and 1.1 s bracket
  // the end of the fade.
  page->TrackingLost.Raise();
  engine.RunFor(0.9);
  EXPECT_TRUE(services.audio->IsPlaying("Hum"));  // fading over 1 s
  engine.RunFor(0.2);
  EXPECT_FALSE(services.audio->IsPlaying("Hum"));

  EXPECT_EQ(page->TrackingLost.SubscriberCount(), 1u);
  // Destroying the object has to remove its subscription, or a later loss of the page would call
  // into a component that is gone.
  DestroyImmediate(&sound->gameObject());
  EXPECT_EQ(page->TrackingLost.SubscriberCount(), 0u);  // no longer listening
}

TEST_F(ShellUtilitiesTest, ALoopingSoundWithNoPageAboveItWarnsAndSkips) {
  LoadScene("NoPage", [&](Scene& s) {
    s.CreateObject("Sound").AddComponent<LoopingBackgoundAudio>().audioName = "Hum";
  });
  engine.Step();
  EXPECT_TRUE(log.Contains("LoopingBackgoundAudio on Sound: no ExtendedTrackableEventHandler on it or its parents, "
                           "so losing a page does not stop Hum."));
}

}  // namespace
}  // namespace bookar::testing
