// Found and lost passed on to experience controls and to authored calls.
#include "app/runner.h"
#include "effects/page_forwarders.h"
#include "platform/content/book_project.h"
#include "platform/content/registry.h"
#include "platform/services/audio.h"
#include "support/ar_fixture.h"

namespace bookar::testing {
namespace {

// Checks which calls animationControl passes on when a page is found or lost, first by calling it
// directly, then through events bound in authored JSON. Each test builds its scene inside the
// LoadScene callback, steps the engine once, and then triggers the call under test. The current
// controller and the component registry are global, so the fixture clears them to keep one test's
// state out of the next.
class ForwarderTest : public ArTest {
 protected:
  void SetUp() override {
    ArTest::SetUp();
    ExperienceControl::ClearController();
  }
  void TearDown() override {
    ExperienceControl::ClearController();
    ComponentRegistry::Get().Clear();
  }
};

TEST_F(ForwarderTest, AnimationControlFindsTheScientistThenLosesTheOthersInOrder) {
  animationControl* ac = nullptr;
  LoadScene("AR", [&](Scene& s) {
    auto sci = AddPage(s, "Scientist", 0);
    auto a = AddPage(s, "OtherA", 0);
    auto b = AddPage(s, "OtherB", 0);
    auto& mgr = s.CreateObject("Managers");
    auto& mc = mgr.AddComponent<managerControl>();
    (void)mc;
    auto m1 = AddPage(s, "Child1", 0);
    auto m2 = AddPage(s, "Child2", 0);
    m1.object->SetParent(&mgr);
    m2.object->SetParent(&mgr);
    auto& o = s.CreateObject("Forwarder");
    ac = &o.AddComponent<animationControl>();
    ac->scientistManager = sci.object;
    ac->managerController = &mgr;
    // Listed B before A, the reverse of their creation, so the expected calls show that the list's
    // order counts and not the scene's.
    ac->otherManagers = {Ref<SceneObject>(b.object), Ref<SceneObject>(a.object)};
    AddRig(s);
  });
  engine.Step();
  // Drops the calls recorded while the scene started, so the comparison holds only what
  // TargetFound causes.
  hooks.calls.clear();
  ac->TargetFound();
  // No intro director: found switches the scientist's experiences off.
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"Scientist:off", "OtherB:lost", "OtherA:lost"}));
  hooks.calls.clear();
  // Lost takes another route than found: it goes to the scientist and then to the pages under
  // managerController, and leaves otherManagers alone.
  ac->TargetLost();
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"Scientist:lost", "Child1:lost", "Child2:lost"}));
}

TEST_F(ForwarderTest, LosingFocusWritesTheFocusLineAndStopsEverySound) {
  auto audio = std::make_shared<HeadlessAudioManager>();
  engine.services().Set<IAudioManager>(audio);
  auto a = std::make_shared<AudioEventAsset>();
  a->name = "Narration";
  a->duration = 10;
  audio->AddEvent(a);
  LoadScene("AR", [&](Scene& s) { s.CreateObject("Forwarder").AddComponent<animationControl>(); });
  engine.Step();
  audio->Play("Narration");
  // No step runs between Play and the focus change, so the 10 second narration cannot have ended
  // by itself.
  engine.SetFocus(false);
  EXPECT_TRUE(log.Contains("Focus False"));
  EXPECT_FALSE(audio->IsPlaying("Narration"));
  engine.SetFocus(true);
  EXPECT_TRUE(log.Contains("Focus True"));
  EXPECT_FALSE(audio->IsPlaying("Narration"));  // nothing resumes
}

TEST_F(ForwarderTest, ContentBindsCallsToAPagesFoundAndLost) {
  // BuildSceneFromJson makes components from their type names, so the types must be registered
  // before the scene loads.
  RegisterAllComponents();
  std::vector<LoadError> errors;
  LoadScene("AR", [&](Scene& s) {
    auto doc = nlohmann::json::parse(R"({"objects": [
      {"name": "Page", "components": [
        {"type": "ExtendedTrackableEventHandler", "targetName": "page1"},
        {"type": "ExperienceControl"},
        {"type": "TrackingEvents",
         "onTrackingFound": [{"target": "Forwarder", "component": "animationControl", "operation": "TargetFound"}],
         "onTrackingLost": [{"target": "Forwarder", "component": "animationControl", "operation": "TargetLost"},
                            {"target": "Prop", "component": "ScaleModel2D", "operation": "ZeroOutModel"}]}]},
      {"name": "Prop", "scale": [2, 2, 2], "components": [{"type": "ScaleModel2D", "axis": "XYZ"}]},
      {"name": "Scientist", "components": [{"type": "ExperienceControl"}]},
      {"name": "Managers", "components": [{"type": "managerControl"}]},
      {"name": "Forwarder", "components": [{"type": "animationControl", "scientistManager": "Scientist",
                                            "managerController": "Managers", "otherManagers": []}]}]})");
    EXPECT_TRUE(BuildSceneFromJson(doc, "t.json", s, nullptr, errors));
  });
  ASSERT_TRUE(errors.empty()) << errors[0].ToString();
  engine.Step();
  auto* handler = scene().FindPath("Page")->GetComponent<ExtendedTrackableEventHandler>();
  auto* scientist = scene().FindPath("Scientist")->GetComponent<ExperienceControl>();
  // Page has an ExperienceControl of its own, so seeing Scientist as the current controller shows
  // that the bound call got through to animationControl.
  handler->TrackingFound.Raise();
  EXPECT_EQ(ExperienceControl::currentController.control.get(), scientist);
  Transform& prop = scene().FindPath("Prop")->transform();
  EXPECT_TRUE(math::Approximately(prop.localScale(), {2, 2, 2}));
  // The lost list holds two calls; the prop going from 2 to 0 shows that the entry after the first
  // runs too.
  handler->TrackingLost.Raise();
  EXPECT_TRUE(math::Approximately(prop.localScale(), {0, 0, 0}));
}

}  // namespace
}  // namespace bookar::testing
