// The camera preview's switch, the AR camera's pinch zoom, the rocking
// scissors and the recording hook.
#include "capture/camera_preview.h"
#include "capture_fixture.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/services/ui.h"

namespace bookar::testing {
namespace {

// Builds a scene with a picture, its fitter and the preview under test. Cameras are added to the
// set before Build, because the preview looks for its camera during the two frames that Build
// runs.
class PreviewTest : public CaptureTest {
 protected:
  void Build(bool frontFacing) {
    LoadScene("Preview", [&, frontFacing](Scene& s) {
      auto& bg = s.CreateObject("Background");
      background = &bg.AddComponent<RawImage>();
      background->texture = std::make_shared<Texture2D>(4, 4);
      fitter = &bg.AddComponent<AspectRatioFitter>();
      preview = &s.CreateObject("Preview").AddComponent<cameraTest>();
      preview->background = background;
      preview->fit = fitter;
      preview->frontFacing = frontFacing;
    });
    engine.RunFrames(2);
  }
  RawImage* background = nullptr;
  AspectRatioFitter* fitter = nullptr;
  cameraTest* preview = nullptr;
};

TEST_F(PreviewTest, ShowsTheChosenCameraAndSwitchesBetweenFrontAndBack) {
  set.cameras->AddDevice(Cam("back", false, 640, 480, 90));
  set.cameras->AddDevice(Cam("front", true, 320, 240, 270));
  auto before = std::make_shared<Texture2D>(4, 4);
  Build(/*frontFacing=*/false);
  ASSERT_TRUE(preview->camAvailable);
  EXPECT_EQ(preview->cameraTexture->deviceName(), "back");
  EXPECT_EQ(background->texture, preview->cameraTexture);
  EXPECT_TRUE(preview->defaultBackground) << "the picture before is remembered";
  EXPECT_EQ(background->transform().localScale(), Vector3(-1, 1, 1));
  EXPECT_FLOAT_EQ(fitter->aspectRatio, 640.0f / 480.0f);
  // The back camera was added with 90, and the picture is turned the other way: -90 degrees, which
  // reads back as 270.
  EXPECT_NEAR(background->transform().localEulerAngles().z, 270, 1e-3);

  log.Clear();
  // The switch puts another texture into the preview, so the old one is kept here to check that it
  // was stopped.
  auto back = preview->cameraTexture;
  preview->switchCamera();
  // A device passed over logs its own facing and then the wanted one. The back camera comes first
  // in the list and does not match, hence "False True"; then the front one is found. Switching
  // back matches the first device at once, so only "Using back cam" is logged.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"False True", "Using front cam"}));
  EXPECT_FALSE(back->isPlaying());
  EXPECT_EQ(preview->cameraTexture->deviceName(), "front");
  EXPECT_TRUE(preview->cameraTexture->isPlaying());
  EXPECT_EQ(background->transform().localScale(), Vector3(-1, 1, 1));
  log.Clear();
  preview->switchCamera();
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Using back cam"}));
  // A switch to the back camera sets the x scale to 1, while the start above left it at -1 for the
  // same camera.
  EXPECT_EQ(background->transform().localScale(), Vector3(1, 1, 1));

  preview->SetEnabled(false);
  EXPECT_FALSE(preview->cameraTexture->isPlaying());
}

TEST_F(PreviewTest, WithOnlyABackCameraTheFrontRequestStartsTheOldOneAgain) {
  set.cameras->AddDevice(Cam("back", false));
  Build(false);
  auto back = preview->cameraTexture;
  log.Clear();
  preview->switchCamera();
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"False True"}));
  // The same texture object plays again; no second one is made for the device.
  EXPECT_EQ(preview->cameraTexture, back);
  EXPECT_TRUE(back->isPlaying());
}

TEST_F(PreviewTest, NoCameraOrNoTextureIsSaidAndNothingNullIsStopped) {
  Build(false);
  EXPECT_FALSE(preview->camAvailable);
  EXPECT_TRUE(log.Contains("Camera preview: the device has no camera"));
  preview->switchCamera();
  EXPECT_TRUE(log.Contains("Camera preview: the device has no camera to switch to"));

  // Only a front camera while the preview wants the back one: no texture yet.
  set.cameras->AddDevice(Cam("front", true));
  // Loads a new scene, so preview, background and fitter now point to new components that have
  // seen the added camera.
  Build(/*frontFacing=*/false);
  ASSERT_FALSE(preview->cameraTexture);
  log.Clear();
  preview->switchCamera();  // to the front: found
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Using front cam"}));
  log.Clear();
  preview->switchCamera();  // back: none, the front one again
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"True False"}));
  EXPECT_TRUE(preview->cameraTexture->isPlaying());
}

TEST_F(PreviewTest, CamTextureNullWhenNoCameraEverMatched) {
  set.cameras->AddDevice(Cam("front", true));
  Build(false);
  preview->frontFacing = true;  // the switch turns it to the back, which the device lacks
  log.Clear();
  // Build found no back camera, so unlike in the test before there is no earlier texture to fall
  // back on. The switch must report that instead of playing a null texture.
  preview->switchCamera();
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"True False", "Cam Texture = null"}));
  EXPECT_FALSE(preview->camAvailable);
}

// Runs PinchZoom against a scripted tracking service with a maximum zoom of 8. The service is
// registered before the scene loads, so that the component finds it from its first frame.
class ZoomTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    tracking = std::make_shared<ScriptedArTracking>();
    tracking->SetMaxZoom(8);
    engine.services().Set<IArTracking>(tracking);
    LoadScene("AR", [&](Scene& s) { zoom = &s.CreateObject("ARCamera").AddComponent<PinchZoom>(); });
    engine.Step();
  }
  // One frame with the fingers at x positions on one line.
  void Fingers(std::vector<float> xs) {
    std::vector<HeadlessInput::Finger> f;
    // A finger's id is its place in the list, so it stays the same finger from frame to frame.
    // With y fixed at 500, the distance between two fingers is just the difference of their x
    // values.
    for (std::size_t i = 0; i < xs.size(); ++i) f.push_back({static_cast<int>(i), {xs[i], 500}});
    set.input->QueueFrame(f);
    engine.Step();
  }
  std::shared_ptr<ScriptedArTracking> tracking;
  PinchZoom* zoom = nullptr;
};

TEST_F(ZoomTest, TwoFingersZoomTheArCameraWithinItsRange) {
  Fingers({400, 500});
  // The zoom changes by the change in finger distance divided by 20, so the first frame only sets
  // the starting distance. From 100 to 200 px is 100, which adds 5.
  Fingers({350, 550});  // spread by 100 px
  EXPECT_FLOAT_EQ(zoom->deltaMagnitudediff, 100);
  EXPECT_FLOAT_EQ(zoom->CurrentCameraZoom, 5);
  EXPECT_EQ(tracking->Zoom(), 5);
  Fingers({340, 560});  // 20 more: 6
  EXPECT_EQ(tracking->Zoom(), 6);
  Fingers({300, 600});  // 80 more would be 10: held at the maximum
  EXPECT_FLOAT_EQ(zoom->CurrentCameraZoom, 8);
  EXPECT_EQ(tracking->zoomRequests().back(), 8);
  // The distance falls from 300 to 2 px: -298 / 20 is -14.9, far below 0 from a zoom of 8, so the
  // value is held at 0.
  Fingers({449, 451});  // pinched shut: never below 0
  EXPECT_FLOAT_EQ(zoom->CurrentCameraZoom, 0);
  EXPECT_EQ(tracking->Zoom(), 0);
}

TEST_F(ZoomTest, OneOrThreeFingersDoNothing) {
  Fingers({400});
  Fingers({300});
  Fingers({400, 500, 600});
  // The first two fingers move from 100 to 200 px apart, which would add 5 if they were taken as a
  // pair. The empty request list shows that the service was not even asked for 0.
  Fingers({300, 500, 700});
  EXPECT_FLOAT_EQ(zoom->CurrentCameraZoom, 0);
  EXPECT_TRUE(tracking->zoomRequests().empty());
}

TEST_F(ZoomTest, ZoomTruncatesToWholeSteps) {
  Fingers({400, 500});
  // 128 - 100 is 28, and 28 / 20 is 1.4. The field keeps the fraction while the service gets the
  // whole number 1.
  Fingers({386, 514});  // spread by 28: 1.4
  EXPECT_FLOAT_EQ(zoom->CurrentCameraZoom, 1.4f);
  EXPECT_EQ(tracking->zoomRequests().back(), 1);
}

TEST_F(CaptureTest, ScissorsRockWhileShownAndStandUprightWhenHidden) {
  scissorControl* scissors = nullptr;
  LoadScene("Page", [&](Scene& s) { scissors = &s.CreateObject("Scissors").AddComponent<scissorControl>(); });
  engine.RunFrames(30);  // half a swing
  float z = scissors->transform().localEulerAngles().z;
  // A swing takes 60 frames, so frame 30 is halfway out and frame 90 halfway back, both at -12.5
  // degrees, which reads back as 347.5.
  EXPECT_NEAR(z, 360 - 12.5, 0.5);
  engine.RunFrames(60);  // swinging back
  EXPECT_NEAR(scissors->transform().localEulerAngles().z, 360 - 12.5, 0.5);
  scissors->gameObject().SetActive(false);
  EXPECT_EQ(scissors->transform().rotation(), math::Identity());
  engine.RunFrames(10);
  EXPECT_EQ(scissors->transform().rotation(), math::Identity()) << "no tween left";
  scissors->gameObject().SetActive(true);
  // The scissors must be tilted again before TargetLost, or standing upright afterwards would
  // prove nothing. This time the object stays active.
  engine.RunFrames(30);
  scissors->TargetLost();
  engine.RunFrames(5);
  EXPECT_EQ(scissors->transform().rotation(), math::Identity());
}

TEST_F(CaptureTest, RecordingSaysOnceThatItIsNotAvailable) {
  VideoExporter* exporter = nullptr;
  Camera* capture = nullptr;
  LoadScene("Lab", [&](Scene& s) {
    auto& o = s.CreateObject("Exporter");
    capture = &s.CreateObject("CaptureCamera").AddComponent<Camera>();
    exporter = &o.AddComponent<VideoExporter>();
    exporter->camera = capture;
  });
  EXPECT_EQ(VideoExporter::Instance.get(), exporter);
  log.Clear();
  RoutineHandle h = exporter->StartRecording();
  engine.RunFrames(3);
  EXPECT_FALSE(h.IsRunning());
  // The log was cleared just before the start, so comparing the whole list shows that the message
  // comes exactly once in the three frames, and that the routine ends by itself.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Recording Not Available on this Platform"}));
  EXPECT_EQ(log.Lines().at(0).level, LogLevel::Error);
}

}  // namespace
}  // namespace bookar::testing
