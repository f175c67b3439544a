#include "platform/services/random.h"

#include <algorithm>
#include <cmath>

#include "platform/services/locate.h"

namespace bookar {

int IRandom::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  auto span = static_cast<std::int64_t>(maxExclusive) - min;
  auto pick = static_cast<std::int64_t>(value() * static_cast<double>(span));
  if (pick >= span) pick = span - 1;  // value() < 1, but float rounding
  return static_cast<int>(min + pick);
}

Vector3 IRandom::onUnitSphere() {
  // Uniform in z and in the angle round the z axis is uniform on the sphere.
  float z = 2 * value() - 1;
  float phi = 2 * 3.14159265358979f * value();
  float r = std::sqrt(std::max(0.0f, 1 - z * z));
  return glm::normalize(Vector3(r * std::cos(phi), r * std::sin(phi), z));
}

float SeededRandom::value() {
  // The top 24 bits: every float in [0, 1) that the step 2^-24 reaches, the same on every platform.
  return static_cast<float>(generator_() >> 40) * (1.0f / 16777216.0f);
}

IRandom& RandomSource() {
  Engine& engine = Engine::Get();
  if (IRandom* r = engine.services().Get<IRandom>()) return *r;
  auto made = std::make_shared<SeededRandom>();
  engine.services().Set<IRandom>(made);
  return *made;
}

}  // namespace bookar
