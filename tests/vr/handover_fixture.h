#pragma once
// An AR page that leads into VR scenes: the shared particles with their
// transition effect, the AR back button anchor (with an image), a screen
// fade, the put-on-the-headset warning, and target scenes that record when
// they load. Pages come from the experience fixture (intro 0.5 s).
#include <string>

#include "accounts/progress_manager.h"
#include "ar/shared_page_objects.h"
#include "experiences/experience_fixture.h"
#include "platform/services/particles.h"
#include "platform/services/text_mesh.h"
#include "platform/tween.h"
#include "shell/screen_fade.h"
#include "vr/lab_vr.h"
#include "vr/registration.h"
#include "vr/video_360.h"
#include "vr/vr_transition.h"
#include "vr_fixture.h"

namespace bookar::testing {

class HandOverTest : public ExperienceTest {
 protected:
  void SetUp() override {
    ExperienceTest::SetUp();
    RecordProgressAssist::ResetPending();
    AddSound("Vortex", 1.0);
    for (const char* name : {"Room", "Lab", "360Video"})
      engine.scenes().Register(name, [this, name](Scene& s, std::string&) {
        loaded = name;
        loadedAt = engine.time().time;
        s.CreateObject(std::string(name) + "Root");
        return true;
      });
  }
  void TearDown() override {
    RecordProgressAssist::ResetPending();
    ExperienceTest::TearDown();
  }

  struct Options {
    bool particles = true;
    bool transition = true;
    bool fade = true;
  };
  // The shared objects of the AR scene (call inside LoadScene).
  void AddShared(Scene& s, Options o) {
    if (o.particles) {
      auto& pmObject = s.CreateObject("SharedParticles");
      particles = &pmObject.AddComponent<ParticleManager>();
      if (o.transition) {
        auto& t = s.CreateObject("Transition", &pmObject);
        particles->transition = &t.AddComponent<ParticleSystem>();
        transitionObject = &t;
      }
    }
    auto& anchorObject = s.CreateObject("BackAnchor");
    anchor = &anchorObject.AddComponent<ARBackButtonAnchor>();
    backImage = &s.CreateObject("BackButton", &anchorObject).AddComponent<UIImage>();
    auto& canvas = s.CreateObject("Canvas");
    if (o.fade) {
      auto& panel = s.CreateObject("Fade", &canvas);
      panel.SetActive(false);
      fadeImage = &panel.AddComponent<UIImage>();
      fadeImage->color = Color(0, 0, 0, 0);
      fade = &canvas.AddComponent<ScreenFade>();
      fade->fade = &panel.transform();
    }
    warning = &s.CreateObject("Warning", &canvas);
    warning->SetActive(false);
    count1 = &s.CreateObject("Count1", warning).AddComponent<Text>();
    count2 = &s.CreateObject("Count2", warning).AddComponent<Text>();
    count3d = &s.CreateObject("Count3D", warning).AddComponent<TextMesh>();
    progressFloater = &s.CreateObject("Floater");
    progressFloater->AddComponent<RecordProgress>();
    progressFloater->AddComponent<RecordProgressAssist>();
  }
  // An item with a highlight and, unless told otherwise, a progress recorder.
  template <typename T>
  T& AddItem(Scene& s, SceneObject& page, const std::string& name, Vector3 at, bool recorder = true) {
    SceneObject& o = Item(s, page, name, at);
    if (recorder) {
      auto& r = o.AddComponent<RecordProgress>();
      r.expName = "Exp";
      r.stepNum = name;
    }
    return o.AddComponent<T>();
  }

  // Finds page 1 and lets its intro finish, so the experiences are on.
  void ShowPage1() {
    Show("Page1");
    engine.RunFor(0.6);
  }
  Vector3 EffectScale() const { return transitionObject->transform().localScale(); }

  ParticleManager* particles = nullptr;
  SceneObject* transitionObject = nullptr;
  ARBackButtonAnchor* anchor = nullptr;
  UIImage* backImage = nullptr;
  ScreenFade* fade = nullptr;
  UIImage* fadeImage = nullptr;
  SceneObject* warning = nullptr;
  Text* count1 = nullptr;
  Text* count2 = nullptr;
  TextMesh* count3d = nullptr;
  SceneObject* progressFloater = nullptr;
  std::string loaded;
  double loadedAt = -1;
};

}  // namespace bookar::testing
