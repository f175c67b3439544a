#pragma once
// The final state of every object, for `bookar run --dump`: active flags,
// world pose and each component's key state.
#include <nlohmann/json.hpp>

namespace bookar {

class SceneManager;

nlohmann::json DumpState(SceneManager& scenes);

}  // namespace bookar
