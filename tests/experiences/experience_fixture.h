#pragma once
// Pages with real experiences, the headless audio manager with sounds of
// known lengths, and the gaze rig of the AR fixture.
#include "platform/services/audio.h"
#include "support/ar_fixture.h"

namespace bookar::testing {

class ExperienceTest : public ArTest {
 protected:
  void SetUp() override {
    ArTest::SetUp();
    audio = std::make_shared<HeadlessAudioManager>();
    engine.services().Set<IAudioManager>(audio);
  }

  void AddSound(const std::string& name, double seconds) {
    auto a = std::make_shared<AudioEventAsset>();
    a->name = name;
    a->duration = seconds;
    audio->AddEvent(a);
  }
  // An item object on a page with a collider and a first child as highlight.
  SceneObject& Item(Scene& s, SceneObject& parent, const std::string& name, Vector3 at) {
    auto& o = s.CreateObject(name, &parent);
    o.transform().SetLocalPosition(at);
    o.AddComponent<BoxCollider>().size = {0.2f, 0.2f, 0.2f};
    s.CreateObject("Highlight", &o);
    return o;
  }
  void Show(const std::string& page) {
    tracking->ShowPage(page, math::TRS({0, 0, 0}, math::Identity(), {1, 1, 1}));
    engine.Step();
  }
  void Hide() {
    tracking->ShowNothing();
    engine.Step();
  }
  void Look(SceneObject& o) { camera->transform().LookAt(o.transform().position()); }
  void LookAway() { camera->transform().SetRotation(math::Euler(0, 180, 0)); }
  // Frames to click something by gaze: one to record it, one to start the
  // fill, then the fill time (reticle 1 s at 60 fps).
  static constexpr int kClickFrames = 62;

  std::shared_ptr<HeadlessAudioManager> audio;
};

}  // namespace bookar::testing
