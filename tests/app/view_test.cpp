// `bookar view` without a window: its options, and what its keys do to a
// running book (the sample book, headless).
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "app/view.h"
#include "ar/gaze.h"
#include "platform/services/device.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "vr/xr_helper.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;
using window::ViewAction;

TEST(ViewOptionsTest, DefaultsAndBadUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"book", "--scene", "ARBook", "--camera", "v.mp4", "--size", "640x360"}, ""},
      {{}, "which book project? bookar view PROJECT [--scene NAME] [--camera SOURCE] [--size WxH]"},
      {{"book", "--size", "640"}, "--size needs WIDTHxHEIGHT in pixels (1 to 8192), not '640'"},
      {{"book", "--size", "9000x10"}, "--size needs WIDTHxHEIGHT in pixels (1 to 8192), not '9000x10'"},
      {{"book", "--camera"}, "--camera needs a value"},
      {{"book", "--camera", ""},
       "--camera needs a source: a camera (0, /dev/video0), a video file or a picture sequence"},
      {{"book", "--seconds", "3"}, "unknown option --seconds"},
      {{"book", "other"}, "unexpected argument 'other'"},
  };
  for (const Case& c : cases) {
    TaskResult<ViewOptions> parsed = ParseViewOptions(c.args);
    EXPECT_EQ(bool(parsed), c.error.empty()) << parsed.ErrorText();
    EXPECT_EQ(parsed.ErrorText(), c.error);
  }
  TaskResult<ViewOptions> parsed = ParseViewOptions({"book"});
  ASSERT_TRUE(parsed);
  ViewOptions o = parsed.Value();
  EXPECT_EQ(o.camera, "0");  // the webcam
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  parsed = ParseViewOptions({"book", "--scene", "ARBook", "--camera", "v.mp4", "--size", "640x360"});
  ASSERT_TRUE(parsed);
  o = parsed.Value();
  EXPECT_EQ(o.scene, "ARBook");
  EXPECT_EQ(o.camera, "v.mp4");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
}

class ViewActions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bookar-view-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setenv("BOOKAR_DATA_DIR", dir_.c_str(), 1);
    RunOptions o;
    o.project = (fs::path(std::getenv("BOOKAR_SOURCE_DIR")) / "content" / "sample-book").string();
    runner_ = std::make_unique<BookRunner>(o, out_);
    ASSERT_TRUE(runner_->Prepare()) << out_.str();
  }
  void TearDown() override {
    runner_.reset();
    fs::remove_all(dir_);
  }
  Engine& engine() { return runner_->engine(); }

  fs::path dir_;
  std::ostringstream out_;
  std::unique_ptr<BookRunner> runner_;
};

TEST_F(ViewActions, PauseResumesAndTheViewingSettingReloadsTheSceneInTheOtherSetting) {
  ASSERT_TRUE(engine().scenes().LoadNow("ARBook"));
  engine().RunFrames(3);
  EXPECT_TRUE(ApplyViewAction(engine(), ViewAction::Pause));
  EXPECT_TRUE(engine().paused());
  EXPECT_TRUE(ApplyViewAction(engine(), ViewAction::Pause));
  EXPECT_FALSE(engine().paused());

  XRHelper::mixedMode = true;
  SceneObject* rig = engine().scenes().active().FindPath("StereoRig");
  ASSERT_NE(rig, nullptr);
  EXPECT_FALSE(rig->activeSelf());
  EXPECT_TRUE(ApplyViewAction(engine(), ViewAction::ViewingSetting));
  EXPECT_TRUE(XRHelper::IsStereo());
  EXPECT_FALSE(XRHelper::mixedMode);  // the headset setting, as the menu sets it
  engine().RunFrames(2);
  rig = engine().scenes().active().FindPath("StereoRig");
  ASSERT_NE(rig, nullptr);
  EXPECT_TRUE(rig->activeSelf());  // the scene started again, in the headset setting
  EXPECT_TRUE(ApplyViewAction(engine(), ViewAction::ViewingSetting));
  EXPECT_FALSE(XRHelper::IsStereo());
  EXPECT_FALSE(ApplyViewAction(engine(), ViewAction::Quit));
}

TEST_F(ViewActions, BackLeavesTheArSceneThroughItsBackButtonAndTheAppFromTheMenu) {
  ASSERT_TRUE(engine().scenes().LoadNow("ARBook"));
  engine().RunFrames(3);
  // No page is in view, so its back button is hidden; back still leaves.
  Ref<SceneObject> before(engine().scenes().active().FindPath("BackAnchor"));
  ASSERT_TRUE(before);
  EXPECT_TRUE(ApplyViewAction(engine(), ViewAction::Back));
  engine().RunFor(2);  // the fade, then the scene the button names (this one again)
  EXPECT_FALSE(before);
  EXPECT_EQ(engine().scenes().ActiveSceneName(), "ARBook");
  ASSERT_TRUE(engine().scenes().LoadNow("Menu"));
  engine().RunFrames(3);
  EXPECT_FALSE(ApplyViewAction(engine(), ViewAction::Back));
  EXPECT_NE(out_.str().find("View: back from the first screen leaves the app."), std::string::npos);
}

class MouseGazeTest : public testing::EngineTest {};

TEST_F(MouseGazeTest, TheGazeRayLooksAtTheMouseDuringTheUpdatesAndTheCameraTurnsBack) {
  auto screen = std::make_shared<HeadlessScreen>();
  screen->SetSize(200, 100);
  engine.services().Set<IScreen>(screen);
  SceneObject& cam = Create("Cam");
  cam.AddComponent<Camera>().fieldOfView = 90;
  cam.AddComponent<GazeRaycast>().cameraTransform = Ref<Transform>(&cam.transform());
  Vector3 seen(0);  // the camera's forward axis while the components update
  engine.AddPhaseHook(FramePhase::Updates, [&] { seen = cam.transform().forward(); });
  MouseGaze gaze(engine);

  struct Case {
    bool inside;
    float x, y;
    Vector3 forward;
  } cases[] = {
      {false, 0.9f, 0.1f, {0, 0, 1}},              // outside the window: the centre
      {true, 0.5f, 0.5f, {0, 0, 1}},
      {true, 0.75f, 0.5f, {1, 0, 1}},              // half way right: tan 45 x aspect 2 x 0.5
      {true, 0.5f, 0.0f, {0, 1, 1}},               // the top edge: up by half the field of view
  };
  for (const Case& c : cases) {
    gaze.Set(c.inside, c.x, c.y);
    engine.Step();
    EXPECT_TRUE(math::Approximately(seen, glm::normalize(c.forward), 1e-4f)) << c.x << " " << c.y;
    EXPECT_TRUE(math::Approximately(cam.transform().forward(), Vector3(0, 0, 1))) << "turned back before drawing";
  }
}

}  // namespace
}  // namespace bookar
