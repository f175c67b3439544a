#pragma once
// A star on its own object, the engine's random source on a fixed seed, and
// the registry that object templates copy through.
#include <functional>
#include <memory>

#include "app/runner.h"
#include "effects/star.h"
#include "platform/content/registry.h"
#include "platform/services/random.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"

namespace bookar::testing {

class StarTest : public EngineTest {
 protected:
  void SetUp() override {
    RegisterAllComponents();
    random = std::make_shared<SeededRandom>(20261224);
    engine.services().Set<IRandom>(random);
  }
  void TearDown() override { ComponentRegistry::Get().Clear(); }

  // The star object is put together inactive, so `setup` sets the authored
  // fields before the star is created, as a scene file does.
  Vorn_Star& MakeStar(const std::function<void(Vorn_Star&)>& setup = {}, const std::string& name = "Star") {
    SceneObject& o = Create(name);
    o.SetActive(false);
    o.AddComponent<Renderer>().mesh = "Sphere";
    auto& star = o.AddComponent<Vorn_Star>();
    if (setup) setup(star);
    o.SetActive(true);
    return star;
  }

  // A prominence stream template under an inactive container.
  SceneObject& ProminenceTemplate() {
    SceneObject& templates = Create("Templates");
    templates.SetActive(false);
    SceneObject& stream = Create("Stream", &templates);
    SceneObject& arc = Create("Arc", &stream);
    auto m = std::make_shared<Material>("Star/Prominence");
    m->name = "Prominence";
    arc.AddComponent<Renderer>().SetSharedMaterial(m);
    return stream;
  }

  // Log lines that contain `part`.
  int LogLinesWith(const std::string& part) const {
    int n = 0;
    for (auto& t : log.Texts()) n += t.find(part) != std::string::npos;
    return n;
  }
  std::string LogText() const {
    std::string all;
    for (auto& t : log.Texts()) all += t + "\n";
    return all;
  }

  static SceneObject* Child(Vorn_Star& s, const char* name) { return s.gameObject().Find(name); }
  static int ChildCount(SceneObject* o) { return o ? static_cast<int>(o->children().size()) : -1; }

  std::shared_ptr<SeededRandom> random;
};

}  // namespace bookar::testing
