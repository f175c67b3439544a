// Loading a generated scene file of 2,000 objects: parse, create, set fields
// and resolve references. Reported per 1,000 objects.
#include <benchmark/benchmark.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "ar/registration.h"
#include "experiences/registration.h"
#include "platform/content/book_project.h"
#include "platform/content/builtin_components.h"
#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "shell/registration.h"

namespace bookar {
namespace {

// Builds the scene text with pages as roots and their buttons and models as children. Pages start
// while p * 20 is below `objects`, so 2,000 gives Page0 to Page99. With no objects there would be
// no root, and the benchmark's roots().front() needs one.
std::string GeneratedScene(int objects) {
  using nlohmann::json;
  json pages = json::array();
  const int perPage = 20;
  for (int p = 0; p * perPage < objects; ++p) {
    json page = {{"name", "Page" + std::to_string(p)},
                 {"position", {p * 0.3, 0, 1}},
                 {"components", json::array({
                                    {{"type", "ExtendedTrackableEventHandler"}, {"targetName", "page" + std::to_string(p)}},
                                    {{"type", "ExperienceControl"}, {"usesReticle", true}},
                                    {{"type", "ModelExperience"}, {"enableOnIntroComplete", true}},
                                })}};
    json children = json::array();
    // Odd steps keep a button and its model on one number: Button5 points to "Page3/Model5" on
    // page 3, a path from the root that must match both generated names. The second condition
    // shortens the last page: with 30 objects, page 1 stops at i = 9.
    for (int i = 1; i < perPage && p * perPage + i < objects; i += 2) {
      std::string model = "Model" + std::to_string(i);
      children.push_back({{"name", "Button" + std::to_string(i)},
                          {"position", {i * 0.01, 0.01, 0}},
                          {"components", json::array({{{"type", "InteractiveModel"},
                                                       {"model", "Page" + std::to_string(p) + "/" + model},
                                                       {"spin", true},
                                                       {"audioID", "Narration"}},
                                                      {{"type", "BoxCollider"}, {"size", {0.04, 0.01, 0.04}}}})}});
      children.push_back({{"name", model}, {"active", false}, {"scale", {2, 2, 2}},
                          {"components", json::array({{{"type", "Image"}, {"color", {1, 1, 1, 1}}}})}});
    }
    page["children"] = children;
    pages.push_back(page);
  }
  return json({{"objects", pages}}).dump();
}

void LoadGeneratedScene(benchmark::State& state) {
  Engine engine;
  auto& reg = ComponentRegistry::Get();
  // The registry is shared by the process, and the library may call this function several times
  // while it picks an iteration count, so registration starts from empty on each call.
  reg.Clear();
  RegisterEngineComponents(reg);
  RegisterShellComponents(reg);
  RegisterArComponents(reg);
  RegisterExperienceComponents(reg);
  const int objects = static_cast<int>(state.range(0));
  std::string text = GeneratedScene(objects);
  AssetCatalogue assets;
  double seconds = 0;
  for (auto _ : state) {
    // This clock stops before the scene and the parsed document are destroyed at the end of the
    // pass, so the counter leaves teardown out, while the library's own time includes it.
    auto start = std::chrono::steady_clock::now();
    std::vector<LoadError> errors;
    Scene scene("Generated", /*building=*/true);
    auto doc = nlohmann::json::parse(text);
    if (!BuildSceneFromJson(doc, "generated.json", scene, &assets, errors)) state.SkipWithError("the scene has errors");
    benchmark::DoNotOptimize(&scene.roots().front());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // For example, 0.5 s over 10 passes at 2,000 objects is 50 ms a pass, reported as 25.
  state.counters["ms_per_1000_objects"] = seconds * 1000.0 / static_cast<double>(state.iterations()) / (objects / 1000.0);
}
BENCHMARK(LoadGeneratedScene)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bookar
