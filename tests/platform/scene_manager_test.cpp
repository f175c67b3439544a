/*
 * Checks scene switching with two registered scenes, A and B, whose builders each make one object
 * carrying a component that counts destructions. SetUp loads A immediately. The tests then ask for
 * B and step the engine, because a requested load takes effect only inside a step.
 */
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

// The count is static so that it can still be read after the objects are gone, which is also why
// SetUp resets it before loading A.
struct Marker : Component {
  static inline int destroyed = 0;
  void OnDestroy() override { ++destroyed; }
};

class SceneManagerTest : public EngineTest {
 protected:
  void SetUp() override {
    Marker::destroyed = 0;
    for (const char* name : {"A", "B"})
      engine.scenes().Register(name, [name](Scene& s, std::string&) {
        s.CreateObject(std::string("In") + name).AddComponent<Marker>();
        return true;
      });
    ASSERT_TRUE(engine.scenes().LoadNow("A"));
  }
};

TEST_F(SceneManagerTest, LoadReplacesTheSceneAtTheNextFrameAndKeepsMarkedObjects) {
  auto& kept = scene().CreateObject("Kept");
  engine.scenes().KeepAcrossLoads(kept);
  engine.scenes().LoadScene("B");
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "A");  // not before the next frame
  engine.Step();
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "B");
  EXPECT_TRUE(scene().FindPath("InB"));
  EXPECT_FALSE(scene().FindPath("InA"));
  // Only InA carried a Marker and was dropped: Kept has none, and InB is alive.
  EXPECT_EQ(Marker::destroyed, 1);
  EXPECT_EQ(engine.scenes().FindByName("Kept"), &kept);
}

TEST_F(SceneManagerTest, AsynchronousLoadReportsProgressAndHoldsActivationBack) {
  engine.scenes().SetAsyncPrepareFrames(3);
  auto op = engine.scenes().LoadSceneAsync("B");
  op->allowSceneActivation = false;
  float last = -1;
  // Ten steps outlast the three preparation frames, so the later ones show the progress standing
  // still while activation is held back.
  for (int i = 0; i < 10; ++i) {
    engine.Step();
    EXPECT_GE(op->progress, last);
    last = op->progress;
  }
  EXPECT_FLOAT_EQ(op->progress, 0.9f);  // prepared, waiting to be allowed
  EXPECT_FALSE(op->isDone);
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "A");
  op->allowSceneActivation = true;
  engine.Step();
  EXPECT_TRUE(op->isDone);
  EXPECT_FALSE(op->failed);
  EXPECT_EQ(op->progress, 1.0f);
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "B");

  // An unknown name fails within the call: the operation comes back already done, with no step
  // needed.
  auto missing = engine.scenes().LoadSceneAsync("Nowhere");
  EXPECT_TRUE(missing->isDone);
  EXPECT_TRUE(missing->failed);
  EXPECT_TRUE(log.Contains("Scene 'Nowhere' couldn't be loaded because it is not in the book project."));
}

}  // namespace
}  // namespace bookar
