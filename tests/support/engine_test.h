#pragma once
// Shared fixture: a fresh engine on the fixed 1/60 s step per test.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bookar::testing {

class EngineTest : public ::testing::Test {
 protected:
  static constexpr double kStep = 1.0 / 60.0;
  Engine engine{std::make_unique<FixedStepClock>(kStep)};
  LogCapture log;

  Scene& scene() { return engine.scenes().active(); }
  SceneObject& Create(const std::string& name, SceneObject* parent = nullptr) {
    return scene().CreateObject(name, parent);
  }
  // Registers a scene built in code and loads it now.
  void LoadScene(const std::string& name, std::function<void(Scene&)> build) {
    engine.scenes().Register(name, [build](Scene& s, std::string&) {
      build(s);
      return true;
    });
    ASSERT_TRUE(engine.scenes().LoadNow(name));
  }
  std::uint64_t frame() { return engine.time().frameCount; }
};

}  // namespace bookar::testing
