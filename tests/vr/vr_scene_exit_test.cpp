// The back way of a VR scene without a controller of its own.
#include "vr/vr_scene_exit.h"
#include "vr_fixture.h"

namespace bookar::testing {
namespace {

class VrSceneExitTest : public VrTest {
 protected:
  int arLoads = 0;
  VrSceneExit* exit = nullptr;
  void Build(Setting s) {
    Choose(s);
    engine.scenes().Register("AR", [this](Scene&, std::string&) {
      ++arLoads;
      return true;
    });
    BuildVrScene({true, 2, {}});
    exit = &Create("Exit").AddComponent<VrSceneExit>();
    exit->arScene = "AR";
    engine.Step();  // the scene starts: the back button shows with the way back
  }
};

TEST_F(VrSceneExitTest, HandHeldTheClickFadesOutThenLoadsTheArScene) {
  Build(Setting::HandHeld);
  ASSERT_TRUE(back->isShowing());
  backClick->Clicked();
  backClick->Clicked();  // a second click while leaving changes nothing
  engine.RunFrames(30);  // the 0.5 s fade-out
  EXPECT_FALSE(back->gameObject().activeSelf()) << "the back button's object goes";
  EXPECT_EQ(arLoads, 0);
  engine.Step();  // the load runs at the start of the next frame
  EXPECT_EQ(arLoads, 1);
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "AR");
  engine.RunFrames(5);
  EXPECT_EQ(arLoads, 1);
}

TEST_F(VrSceneExitTest, MixedTheCountdownRunsBeforeTheLoad) {
  Build(Setting::Mixed);
  backClick->Clicked();
  engine.RunFrames(30);
  EXPECT_TRUE(helper->vrWarning->activeSelf());
  EXPECT_EQ(count1->text, "2");
  engine.RunFor(2.4);
  EXPECT_EQ(arLoads, 0) << "the countdown and the fade are not over";
  engine.RunFor(0.2);
  EXPECT_EQ(arLoads, 1);
}

}  // namespace
}  // namespace bookar::testing
