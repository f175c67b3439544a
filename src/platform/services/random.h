#pragma once
// The engine's random source. One seeded generator per engine, so the same
// seed gives the same random choices (a star's corona, its prominences) in
// every run; tests seed it to pin what they check.
#include <cstdint>
#include <memory>
#include <random>

#include "platform/math.h"

namespace bookar {

class IRandom {
 public:
  virtual ~IRandom() = default;
  virtual void Seed(std::uint64_t seed) = 0;
  // A number in [0, 1).
  virtual float value() = 0;
  // A number in [min, max).
  float Range(float min, float max) { return min + (max - min) * value(); }
  // An integer in [min, maxExclusive); min when the range is empty.
  int Range(int min, int maxExclusive);
  // A direction of length 1, uniform over the sphere.
  Vector3 onUnitSphere();
};

class SeededRandom final : public IRandom {
 public:
  static constexpr std::uint64_t kDefaultSeed = 1;
  explicit SeededRandom(std::uint64_t seed = kDefaultSeed) { Seed(seed); }
  void Seed(std::uint64_t seed) override { generator_.seed(seed); }
  float value() override;

 private:
  std::mt19937_64 generator_;
};

// The current engine's random source. An engine without one gets a
// SeededRandom with the default seed on first use, so code never runs on an
// unseeded generator.
IRandom& RandomSource();

}  // namespace bookar
