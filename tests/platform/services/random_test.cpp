// The engine's random source: seeded, so runs repeat; ranges as documented.
#include <gtest/gtest.h>

#include "platform/services/headless.h"
#include "platform/services/random.h"
#include "support/engine_test.h"

namespace bookar::testing {
namespace {

class RandomTest : public EngineTest {};

TEST_F(RandomTest, TheSameSeedGivesTheSameSequence) {
  SeededRandom a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    float x = a.value();
    EXPECT_EQ(x, b.value());
    // The |= does not short-circuit, so c draws in every round and stays level with a and b. One
    // differing value is enough.
    differs |= x != c.value();
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 1);
  }
  EXPECT_TRUE(differs);
  // Seeding again restarts a used generator, and directions follow from the seed just as values
  // do.
  a.Seed(42);
  b.Seed(42);
  EXPECT_EQ(a.onUnitSphere(), b.onUnitSphere());
}

TEST_F(RandomTest, RangesAndDirections) {
  SeededRandom r(7);
  int seen[5] = {};
  for (int i = 0; i < 2000; ++i) {
    int k = r.Range(1, 6);
    // The upper bound of an integer range is excluded, so k is 1 to 5. These checks end the test
    // before k - 1 could index outside the array.
    ASSERT_GE(k, 1);
    ASSERT_LT(k, 6);
    ++seen[k - 1];
    float f = r.Range(-60.0f, 60.0f);
    ASSERT_GE(f, -60);
    ASSERT_LT(f, 60);
    Vector3 d = r.onUnitSphere();
    ASSERT_NEAR(glm::length(d), 1, 1e-5f);
  }
  // 2000 draws over 5 values average 400 each. The seed is fixed, so the counts are the same in
  // every run.
  for (int n : seen) EXPECT_GT(n, 300);
  EXPECT_EQ(r.Range(1, 1), 1);  // an empty range gives its minimum
  EXPECT_EQ(r.Range(1, 0), 1);
}

TEST_F(RandomTest, TheEngineOwnsOneSeededSource) {
  HeadlessServiceOptions options;
  options.randomSeed = 99;
  auto set = InstallHeadlessServices(engine, options);
  EXPECT_EQ(&RandomSource(), set.random.get());
  // A second generator with the same seed predicts the value, which holds only if nothing has
  // drawn from the engine's source before.
  SeededRandom expected(99);
  EXPECT_EQ(RandomSource().value(), expected.value());
}

TEST(RandomWithoutService, AnEngineWithoutOneGetsTheDefaultSeed) {
  Engine engine;
  // This call comes before the service is looked up because it is what creates and registers the
  // default source.
  float first = RandomSource().value();
  EXPECT_EQ(first, SeededRandom(SeededRandom::kDefaultSeed).value());
  EXPECT_NE(engine.services().Get<IRandom>(), nullptr);
}

}  // namespace
}  // namespace bookar::testing
