// Per-frame cost of the AR scene's own logic: the tracking step plus the gaze
// ray, in a book of 100 pages with 20 interactive colliders each.
#include <benchmark/benchmark.h>

#include <memory>

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "ar/image_target_manager.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/engine.h"
#include "platform/services.h"
#include "platform/services/physics.h"
#include "platform/services/ui.h"

namespace bookar {
namespace {

struct Item final : InteractiveItem {
  int hovers = 0;
  void OnCreate() override { pageExperience = GetComponentInParent<PageExperience>(true); }
  void HoveringBehavior() override { ++hovers; }
  void EndHoveringBehavior() override {}
  void ClickedBehavior() override {}
};

struct Quiet final : PageExperience {
  void TurnOnExperienceBehavior() override {}
  void TurnOffExperienceBehavior() override {}
  void ResetExperienceBehavior() override {}
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override {}
};

void TrackingStepAndGazeRay(benchmark::State& state) {
  Engine engine;
  auto tracking = std::make_shared<ScriptedArTracking>();
  engine.services().Set<IArTracking>(tracking);
  engine.services().Set<IPhysics>(std::make_shared<ScenePhysics>());
  const int pages = 100, items = 20;
  ImageTargetManager* manager = nullptr;
  GazeRaycast* ray = nullptr;
  engine.scenes().Register("AR", [&](Scene& s, std::string&) {
    auto& cam = s.CreateObject("ARCamera");
    cam.AddComponent<CameraBackgroundBehaviour>();
    manager = &cam.AddComponent<ImageTargetManager>();
    auto& ret = s.CreateObject("Reticle");
    auto& reticle = ret.AddComponent<GazeReticle>();
    reticle.selectionIndicator = &ret.AddComponent<UIImage>();
    ray = &cam.AddComponent<GazeRaycast>();
    ray->cameraTransform = &cam.transform();
    ray->reticle = &reticle;
    ray->dist = 100;
    for (int p = 0; p < pages; ++p) {
      auto& page = s.CreateObject("Page" + std::to_string(p));
      // Pages lie side by side; each page's items in a grid on it.
      page.transform().SetPosition({static_cast<float>(p % 10) * 0.3f - 1.5f, static_cast<float>(p / 10) * 0.4f - 2, 1});
      auto& control = page.AddComponent<ExperienceControl>();
      page.AddComponent<Quiet>();
      page.AddComponent<ExtendedTrackableEventHandler>().targetName = page.name();
      manager->experiences.emplace_back(&control);
      for (int i = 0; i < items; ++i) {
        auto& it = s.CreateObject("Item" + std::to_string(i), &page);
        it.transform().SetLocalPosition({static_cast<float>(i % 5) * 0.05f - 0.1f, static_cast<float>(i / 5) * 0.05f - 0.1f, 0});
        it.AddComponent<BoxCollider>().size = {0.03f, 0.03f, 0.03f};
        it.AddComponent<Item>();
      }
    }
    return true;
  });
  engine.scenes().LoadNow("AR");
  engine.Step();
  // A page in view and the gaze resting on one of its items: the steady state.
  tracking->ShowPage("Page55", ScriptedArTracking::HeadOnPose());
  engine.Step();
  // Arg 1: as the page experiences leave it, only the current page's items
  // are active; arg 0: every collider of the book is live (the worst case).
  if (state.range(0) == 1)
    for (auto& root : engine.scenes().active().roots())
      if (root->name().rfind("Page", 0) == 0 && root->name() != "Page55")
        for (auto& child : root->children()) child->SetActive(false);
  SceneObject* target = engine.scenes().active().FindPath("Page55/Item7");
  ray->cameraTransform->LookAt(target->transform().position());
  for (int i = 0; i < 3; ++i) {
    manager->TrackingStep();
    ray->CastOnce();
  }
  for (auto _ : state) {
    manager->TrackingStep();
    ray->CastOnce();
  }
  state.counters["liveColliders"] = static_cast<double>(Collider::Live().size());
  state.counters["hovering"] = ray->isHovering ? 1 : 0;
}
BENCHMARK(TrackingStepAndGazeRay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bookar
