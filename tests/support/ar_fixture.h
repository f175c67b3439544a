/*
 * Gives tests a scripted tracker and an AR scene whose pages log their experience hooks. SetUp
 * registers the tracker and the physics before a scene is loaded. AddPage then builds pages and
 * collects them in the shared list, from which AddRig hands their controls to the target manager
 * before it ties camera, gaze ray and reticle together. AddRig therefore has to follow the AddPage
 * calls of its scene. The raw pointers kept here point into the loaded scene and own nothing.
 */
#pragma once
// An AR scene built in code: pages with experience controls, target
// behaviours and intro directors, a gaze ray on the camera and a reticle.
#include <memory>
#include <string>
#include <vector>

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "ar/image_target_manager.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/services/physics.h"
#include "platform/services/timeline.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"

#include <filesystem>
#include <fstream>

namespace bookar::testing {

// Records every hook call, in order, as "object:hook".
struct HookLog {
  std::vector<std::string> calls;
  // Compares the whole string, so the caller gives object and hook together, such as "Page2:on".
  int Count(const std::string& call) const {
    int n = 0;
    for (auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};

class RecordingExperience : public PageExperience {
 public:
  // Points to the fixture's log and is not owned; while it is null the hooks run but record
  // nothing.
  HookLog* hooks = nullptr;

 protected:
  void Note(const char* what) {
    // The object's name goes in front so that one log can keep the calls of several pages in their
    // common order.
    if (hooks) hooks->calls.push_back(ObjectName() + ":" + what);
  }
  void TurnOnExperienceBehavior() override { Note("on"); }
  void TurnOffExperienceBehavior() override { Note("off"); }
  void ResetExperienceBehavior() override { Note("reset"); }
  void TargetFoundBehavior() override { Note("found"); }
  void TargetLostBehavior() override { Note("lost"); }
};

class ArTest : public EngineTest {
 protected:
  void SetUp() override {
    tracking = std::make_shared<ScriptedArTracking>();
    engine.services().Set<IArTracking>(tracking);
    engine.services().Set<IPhysics>(std::make_shared<ScenePhysics>());
  }

  struct Page {
    SceneObject* object;
    ExperienceControl* control;
    ExtendedTrackableEventHandler* handler;
    PlayableDirector* director;
    RecordingExperience* experience;
  };

  // Builds the scene content (call inside LoadScene).
  Page AddPage(Scene& s, const std::string& name, double introSeconds, bool usesReticle = true) {
    auto& o = s.CreateObject(name);
    // Value-initialising leaves director null, which is how a page without an intro is told apart.
    Page p{};
    p.object = &o;
    p.control = &o.AddComponent<ExperienceControl>();
    p.control->usesReticle = usesReticle;
    p.experience = &o.AddComponent<RecordingExperience>();
    p.experience->hooks = &hooks;
    p.handler = &o.AddComponent<ExtendedTrackableEventHandler>();
    p.handler->targetName = name;
    // A length of zero or less builds no Intro object, and the control gets no director.
    if (introSeconds > 0) {
      auto& intro = s.CreateObject("Intro", &o);
      p.director = &intro.AddComponent<PlayableDirector>();
      auto t = std::make_shared<TimelineAsset>();
      t->name = name + "Intro";
      t->duration = introSeconds;
      p.director->SetPlayableAsset(t);
      p.control->playableDirector = p.director;
    }
    // A copy goes into the list and another to the caller; both hold the same pointers.
    pages.push_back(p);
    return p;
  }

  void AddRig(Scene& s) {
    auto& cam = s.CreateObject("ARCamera");
    cam.AddComponent<CameraBackgroundBehaviour>();
    manager = &cam.AddComponent<ImageTargetManager>();
    // Takes the pages added so far; one added after this call would be unknown to the manager.
    for (auto& p : pages) manager->experiences.emplace_back(p.control);
    auto& canvas = s.CreateObject("Canvas");
    auto& ret = s.CreateObject("Reticle", &canvas);
    auto& ring = s.CreateObject("Ring", &ret);
    fill = &ring.AddComponent<UIImage>();
    reticle = &ret.AddComponent<GazeReticle>();
    reticle->reticle = &ring;
    reticle->selectionIndicator = fill;
    reticle->timeToComplete = 1.0f;
    ray = &cam.AddComponent<GazeRaycast>();
    ray->cameraTransform = &cam.transform();
    ray->reticle = reticle;
    ray->dist = 10;
    camera = &cam;
  }

  void BuildScene(int pageCount = 3, double intro = 1.0) {
    LoadScene("AR", [&](Scene& s) {
      // Entries from an earlier scene would otherwise reach the new manager as pointers to old
      // controls.
      pages.clear();
      for (int i = 1; i <= pageCount; ++i) AddPage(s, "Page" + std::to_string(i), intro);
      AddRig(s);
    });
  }

  std::shared_ptr<ScriptedArTracking> tracking;
  HookLog hooks;
  std::vector<Page> pages;
  ImageTargetManager* manager = nullptr;
  GazeReticle* reticle = nullptr;
  GazeRaycast* ray = nullptr;
  UIImage* fill = nullptr;
  SceneObject* camera = nullptr;
};

}  // namespace bookar::testing
