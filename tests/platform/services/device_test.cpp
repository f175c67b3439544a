#include <filesystem>
#include <fstream>

#include "platform/services.h"
#include "platform/services/device.h"
#include "platform/services/device_camera.h"
#include "platform/services/fake_decoder.h"
#include "platform/services/gallery.h"
#include "platform/services/headless.h"
#include "platform/services/input.h"
#include "platform/services/locate.h"
#include "platform/services/permissions.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;
using testing::FakeDecoder;
using DeviceTest = EngineTest;

// Makes an empty folder under the system's temporary directory. Leftovers with the same name are
// deleted before it is created, so files of an earlier run cannot affect a test. The caller
// removes the folder when done.
std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("bookar_services_" + name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + std::to_string(reinterpret_cast<std::uintptr_t>(&name)));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST_F(DeviceTest, QueuedTouchesArriveOneFramePerEngineFrame) {
  HeadlessInput input(engine);
  input.QueueFrame({{0, {10, 10}}, {1, {100, 10}}});
  // Finger 0 stays at (10, 10) and becomes Stationary. Finger 1 goes from x = 100 to 150, which
  // gives the delta of (50, 0) checked below.
  input.QueueFrame({{0, {10, 10}}, {1, {150, 10}}});
  EXPECT_EQ(input.touchCount(), 0);  // nothing before the input phase

  engine.Step();
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Began);
  engine.Step();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Moved);
  EXPECT_EQ(input.GetTouch(1).deltaPosition, Vector2(50, 0));
  engine.Step();  // the queue ran out: no finger is down
  EXPECT_EQ(input.touchCount(), 0);
}

TEST_F(DeviceTest, TheGyroscopeReportsItsAttitudeOnlyWhileEnabled) {
  HeadlessInput input(engine);
  Quaternion q = math::Euler(0, 30, 0);
  input.SetAttitude(q);
  // The attitude set above is kept but hidden: a disabled gyroscope reports the identity, and
  // enabling it shows the stored value without setting it again.
  EXPECT_TRUE(math::SameRotation(input.gyroAttitude(), math::Identity()));
  input.SetGyroEnabled(true);
  EXPECT_TRUE(math::SameRotation(input.gyroAttitude(), q));
}

TEST_F(DeviceTest, AHeadlessServiceMayOutliveItsEngine) {
  std::shared_ptr<HeadlessInput> input;
  {
    Engine inner;
    input = std::make_shared<HeadlessInput>(inner);
    inner.Step();
  }
  // The engine this input was hooked into is gone, so the queued frame is never taken and the
  // touch count stays 0.
  input->QueueFrame({{0, {1, 1}}});
  engine.Step();  // the outer engine never had the hook
  EXPECT_EQ(input->touchCount(), 0);
  // And an owner that goes first leaves a hook that removes itself.
  auto gone = std::make_shared<HeadlessInput>(engine);
  gone.reset();
  // The hook of the destroyed input is still registered when these frames start, so it must notice
  // that its owner is gone before using it.
  engine.RunFrames(2);
}

TEST_F(DeviceTest, CameraTexturesReportTheirRealSizeFromTheEndOfTheirFirstFrame) {
  auto decoder = std::make_shared<FakeDecoder>();
  decoder->images["/frames/a.png"] = Image{1, 1, 4, {10, 0, 0, 255}};
  decoder->images["/frames/b.png"] = Image{1, 1, 4, {20, 0, 0, 255}};
  engine.services().Set<IMediaDecoder>(decoder);
  HeadlessDeviceCameras cams;
  cams.AddDevice({"back", false, 640, 480, 90, true, {"/frames/a.png", "/frames/b.png"}, ""});
  HeadlessDeviceCameras::Device front;
  front.name = "front";
  front.isFrontFacing = true;
  cams.AddDevice(front);
  ASSERT_EQ(cams.devices().size(), 2u);
  EXPECT_TRUE(cams.devices()[1].isFrontFacing);
  EXPECT_EQ(cams.CreateTexture("none"), nullptr);

  // The requested 1920 x 1080 does not decide the size: the texture ends up with the device's own
  // 640 x 480.
  auto tex = cams.CreateTexture("back", 1920, 1080);
  ASSERT_TRUE(tex);
  tex->Play();
  // Until its first frame has ended a texture reports a placeholder width of 16, so code that
  // sizes something from it must wait.
  EXPECT_EQ(tex->width(), 16);
  int widthAtEnd = 0;
  // The hook reads the width late in the frame, proving that the real size is there before the
  // step returns. It refers to local variables, so the engine must not step after they are gone.
  engine.AddPhaseHook(FramePhase::Destruction, [&] { widthAtEnd = tex->width(); });
  engine.Step();
  EXPECT_EQ(widthAtEnd, 640);
  EXPECT_EQ(tex->height(), 480);
  EXPECT_EQ(tex->videoRotationAngle(), 90);
  EXPECT_TRUE(tex->videoVerticallyMirrored());
  // After one step the second picture (20) is shown and after two the first (10) again, so the
  // list wraps round.
  EXPECT_EQ(tex->image().pixels[0], 20);  // the pictures take turns, one per frame
  engine.Step();
  EXPECT_EQ(tex->image().pixels[0], 10);
  tex->Stop();
  EXPECT_FALSE(tex->isPlaying());
}

TEST_F(DeviceTest, PermissionsAnswerFromTheScript) {
  HeadlessPermissions p;
  p.SetStatus(kPermissionCamera, PermissionStatus::ShouldAsk);
  p.ScriptAnswers(kPermissionWriteStorage, {PermissionStatus::Denied, PermissionStatus::Granted});
  EXPECT_EQ(p.Check(kPermissionCamera), PermissionStatus::ShouldAsk);
  // Answers come back in the order of the request. Storage takes the first scripted answer,
  // Denied; the camera has no script and keeps its set status.
  auto first = p.Request({kPermissionWriteStorage, kPermissionCamera});
  EXPECT_EQ(first, (std::vector<PermissionStatus>{PermissionStatus::Denied, PermissionStatus::ShouldAsk}));
  EXPECT_EQ(p.Check(kPermissionWriteStorage), PermissionStatus::Denied);
  auto second = p.Request({kPermissionWriteStorage});
  EXPECT_EQ(second, (std::vector<PermissionStatus>{PermissionStatus::Granted}));
  EXPECT_EQ(p.Request({kPermissionWriteStorage})[0], PermissionStatus::Granted);  // remembered
  // One entry per Request call, not per permission: the first call asked for two and counts once,
  // and Check adds nothing.
  EXPECT_EQ(p.requests().size(), 3u);
}

TEST_F(DeviceTest, TheGalleryNeverReplacesAPhotoAndRefusesPaths) {
  auto dir = TempDir("gallery");
  HeadlessGallery gallery(dir);
  gallery.SaveImage({1, 2, 3}, "My Album", "image {0}.png");
  // The same album and pattern are used again, so {0} becomes the next number, 2, and the first
  // photo stays untouched.
  gallery.SaveImage({4, 5}, "My Album", "image {0}.png");
  ASSERT_EQ(gallery.saved().size(), 2u);
  EXPECT_EQ(gallery.saved()[0], dir / "My Album" / "image 1.png");
  EXPECT_EQ(gallery.saved()[1], dir / "My Album" / "image 2.png");
  EXPECT_EQ(std::filesystem::file_size(gallery.saved()[1]), 2u);
  gallery.SaveImage({1}, "../escape", "image {0}.png");
  // A refused album name adds no entry, so saved() lists only photos that were written.
  EXPECT_EQ(gallery.saved().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape"));
  std::filesystem::remove_all(dir);
}

TEST_F(DeviceTest, InstalledHeadlessServicesRecordWhatTheAppAskedOfTheOs) {
  // The returned set holds the concrete headless objects that the engine's services also point to.
  // The test acts through the interfaces, as an app would, and reads the records through the set.
  auto s = InstallHeadlessServices(engine, {"/data/persistent", "/data/package", {}});
  auto* app = Service<IApplication>();
  ASSERT_EQ(app, s.application.get());
  EXPECT_EQ(app->persistentDataPath(), "/data/persistent");
  EXPECT_TRUE(app->isFocused());
  engine.SetFocus(false);
  EXPECT_FALSE(app->isFocused());
  app->OpenURL("https://example.org/a b?c=\"d\";rm -rf");
  app->Quit();
  EXPECT_EQ(s.application->openedUrls().back(), "https://example.org/a b?c=\"d\";rm -rf");
  EXPECT_TRUE(s.application->quitRequested());

  auto* android = Service<IAndroidBridge>();
  AndroidIntent intent{"android.settings.APPLICATION_DETAILS_SETTINGS",
                       AndroidUriFromParts("package", android->packageName(), ""),
                       {"android.intent.category.DEFAULT"}, kIntentFlagNewTask};
  android->StartActivity(intent);
  ASSERT_EQ(s.android->startedActivities().size(), 1u);
  EXPECT_EQ(s.android->startedActivities()[0].data, "package:com.bookar.headless");
  // 268435456 is 1 << 28, the value of the new-task flag.
  EXPECT_EQ(s.android->startedActivities()[0].flags, 268435456);

  Service<IScreen>()->SetSleepTimeout(kSleepNever);
  EXPECT_EQ(s.screen->sleepTimeout(), -1);
}

}  // namespace
}  // namespace bookar
