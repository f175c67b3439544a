// The photo booth: choosing and fitting the camera, switching, the photo of
// the composition, saving into the album, and the overlay's pinch.
#include "capture/photo_booth.h"
#include "capture_fixture.h"
#include "platform/services/canvas_view.h"
#include "platform/services/ui.h"

namespace bookar::testing {
namespace {

// Makes an 8 x 8 opaque sprite of one colour: 64 pixels of four bytes each, so a test can
// recognise the overlay in a photo by a single pixel.
std::shared_ptr<const SpriteAsset> Square(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto tex = std::make_shared<TextureAsset>();
  tex->name = "Square";
  tex->image.width = tex->image.height = 8;
  tex->image.channels = 4;
  for (int i = 0; i < 64; ++i) tex->image.pixels.insert(tex->image.pixels.end(), {r, g, b, 255});
  auto s = std::make_shared<SpriteAsset>();
  s->name = "Square";
  s->texture = tex;
  return s;
}

class BoothTest : public CaptureTest {
 protected:
  // Builds the canvas, the booth and its manager by hand and wires their references, then runs the
  // two frames the booth needs to open and fit a camera. Cameras and permission answers must be
  // set up before this call, because the camera is opened inside it.
  void Build(Vector2 canvasSize = {1080, 1920}, const std::string& sceneName = "Booth") {
    // The screen is a tenth of the default canvas, so ten canvas units make one photo pixel and a
    // photo comes out at 108 x 192.
    set.screen->SetSize(108, 192);
    LoadScene(sceneName, [&, canvasSize](Scene& s) {
      auto& root = s.CreateObject("PhotoBooth");
      auto& canvas = s.CreateObject("Canvas", &root);
      canvas.AddComponent<RectTransform>().size = canvasSize;
      auto& cam = s.CreateObject("WebcamImage", &canvas);
      cam.AddComponent<RectTransform>();
      webcam = &cam.AddComponent<RawImage>();
      auto& overlayObj = s.CreateObject("Overlay", &canvas);
      overlayObj.AddComponent<RectTransform>().size = {200, 200};
      // Positions count from the canvas centre with y upwards. The 200 unit square therefore
      // covers 100 to 300 units from the left and top edges, which is pixels 10 to 30 of the
      // photo.
      overlayObj.transform().SetLocalPosition({-340, 760, 0});  // the top left corner
      overlay = &overlayObj.AddComponent<UIImage>();
      pinch = &overlayObj.AddComponent<PhotoBoothOverlay>();
      auto& camObj = s.CreateObject("BoothCamera", &root);
      boothCamera = &camObj.AddComponent<Camera>();
      camObj.AddComponent<CanvasView>().canvas = &canvas;
      booth = &root.AddComponent<BetterPhotoBooth>();
      booth->photoBoothCanvas = canvas.GetComponent<RectTransform>();
      booth->webcamImage = webcam;
      booth->photoBoothCamera = boothCamera;

      auto& ui = s.CreateObject("BoothUI");
      auto& preview = s.CreateObject("Preview", &ui);
      previewImage = &s.CreateObject("PreviewImage", &preview).AddComponent<RawImage>();
      preview.SetActive(false);
      auto& menu = s.CreateObject("OverlayMenu", &ui);
      menu.SetActive(false);
      // The label starts active here, yet a test expects it hidden right after Build, so hiding it
      // is left to the code under test.
      failed = &s.CreateObject("SaveFailed", &ui).AddComponent<Text>();
      manager = &ui.AddComponent<PhotoBoothManager>();
      manager->betterPhotoBooth = booth;
      manager->photoPreview = &preview;
      manager->photoPreviewImage = previewImage;
      manager->overlayMenu = &menu;
      manager->overlayImage = overlay;
      manager->saveFailedLabel = failed;
    });
    engine.Step();  // the manager's start opens the camera
    engine.Step();  // the fit waits for the end of that frame
  }

  // Plain pointers to objects the scene owns. Each Build overwrites them, so they refer to the
  // scene built last.
  BetterPhotoBooth* booth = nullptr;
  PhotoBoothManager* manager = nullptr;
  RawImage* webcam = nullptr;
  RawImage* previewImage = nullptr;
  UIImage* overlay = nullptr;
  PhotoBoothOverlay* pinch = nullptr;
  Camera* boothCamera = nullptr;
  Text* failed = nullptr;
};

// The picture keeps its own proportions and is sized before it is turned. At a quarter turn its
// width runs along the canvas height: 640 x 480 on 1080 x 1920 gives a width of 1920 and a height
// of 1920 x 480 / 640 = 1440. At 0 or 180 degrees the width is the canvas width, so the same
// camera gives 1080 x 810. The object turns against the camera's rotation: 90 becomes 360 - 90 =
// 270.
TEST_F(BoothTest, FitsTheCameraPictureToTheCanvas) {
  struct Case {
    int w, h, rotation;
    Vector2 canvas;
    Vector2 size;
    float zAngle;  // local z as Euler degrees (0 .. 360)
  };
  const Case cases[] = {
      {640, 480, 90, {1080, 1920}, {1920, 1440}, 270},
      {1280, 720, 0, {1920, 1080}, {1920, 1080}, 0},
      {640, 480, 270, {1080, 1920}, {1920, 1440}, 90},
      {640, 480, 180, {1080, 1920}, {1080, 810}, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    // Each case gets a new camera service holding just its own device; adding to the old one would
    // leave the booth a choice between the cases' cameras.
    set.cameras = std::make_shared<HeadlessDeviceCameras>();
    engine.services().Set<IDeviceCameras>(set.cameras);
    set.cameras->AddDevice(Cam("back", false, c.w, c.h, c.rotation));
    Build(c.canvas, "Booth" + std::to_string(c.rotation));
    EXPECT_TRUE(booth->gameObject().activeSelf());
    EXPECT_EQ(webcam->texture, booth->wcTex);
    EXPECT_EQ(webcam->GetComponent<RectTransform>()->size, c.size);
    // Adding 360 before the remainder brings a negative angle into range, so -90 compares as 270.
    EXPECT_NEAR(std::fmod(webcam->transform().localEulerAngles().z + 360, 360), c.zAngle, 1e-3);
    EXPECT_EQ(webcam->transform().localScale(), Vector3(1, 1, 1));
  }
}

// The front camera is added second, so index 1 shows that it was picked for facing front and not
// for being first in the list.
TEST_F(BoothTest, PrefersTheFrontCameraMirroredAndSwitchesOncePerSecond) {
  set.cameras->AddDevice(Cam("back", false));
  set.cameras->AddDevice(Cam("front", true, 640, 480, 0, /*vflip=*/true));
  Build();
  ASSERT_TRUE(booth->wcTex);
  EXPECT_EQ(booth->wcTex->deviceName(), "front");
  EXPECT_EQ(booth->wcTexIndex, 1);
  EXPECT_TRUE(booth->HasMultipleCameras());
  // This device is both front facing and vertically mirrored, and both axes are negated. The back
  // camera below has neither flag and must bring the scale back to 1.
  EXPECT_EQ(webcam->transform().localScale(), Vector3(-1, -1, 1));

  engine.RunFrames(60);  // the start's cool-down is over
  // Holding the old texture keeps it alive after the booth moves on, so the test can still ask
  // whether it was stopped.
  std::shared_ptr<WebCamTexture> front = booth->wcTex;
  booth->CycleCameras();
  booth->CycleCameras();  // within the second: ignored
  EXPECT_EQ(booth->wcTex->deviceName(), "back");
  EXPECT_FALSE(front->isPlaying()) << "the old camera stops first";
  // The new camera is fitted at the end of a frame, so the scale is only right after one more
  // step.
  engine.Step();
  EXPECT_EQ(webcam->transform().localScale(), Vector3(1, 1, 1));
  engine.RunFrames(60);
  booth->CycleCameras();
  EXPECT_EQ(booth->wcTex->deviceName(), "front");

  booth->CloseCamera();
  EXPECT_FALSE(booth->gameObject().activeSelf());
  // The index was 1 with the front camera open, so 0 shows a real reset. The texture itself stays
  // set after closing, but stopped.
  EXPECT_EQ(booth->wcTexIndex, 0);
  EXPECT_FALSE(booth->wcTex->isPlaying());
}

// Follows a photo from the canvas through the cache and preview to the album file, then decodes
// that file to check that the same pixels arrived.
TEST_F(BoothTest, APhotoIsTheCameraPictureWithTheOverlaySavedAsNumberedPngs) {
  set.cameras->AddDevice(Cam("back", false, 640, 480));  // grey frames
  Build();
  manager->SetOverlay(Square(255, 0, 0));
  manager->TakePhoto();
  ASSERT_TRUE(manager->photoCache);
  EXPECT_TRUE(manager->photoPreview->activeSelf());
  EXPECT_EQ(previewImage->texture, manager->photoCache);
  // This refers into the first photo's texture, which the next TakePhoto releases. Neither photo
  // nor px may be used after that call.
  const Image& photo = manager->photoCache->image();
  ASSERT_EQ(photo.width, 108);
  ASSERT_EQ(photo.height, 192);
  // Reads one pixel as red, green, blue and alpha. Rows run from the top, four bytes a pixel: (20,
  // 20) starts at byte (20 x 108 + 20) x 4 = 8720.
  auto px = [&photo](int x, int y) {
    const std::uint8_t* p = &photo.pixels[(static_cast<std::size_t>(y) * photo.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // The middle of the overlay, which covers pixels 10 to 30 both ways.
  EXPECT_EQ(px(20, 20), (std::vector<int>{255, 0, 0, 255})) << "the overlay";
  // An unrotated 640 x 480 picture is fitted to 1080 x 810 units, about rows 56 to 136 of the
  // photo, so row 100 lies inside it and well clear of the overlay.
  EXPECT_EQ(px(54, 100), (std::vector<int>{128, 128, 128, 255})) << "the camera picture";
  EXPECT_EQ(boothCamera->targetTexture, nullptr) << "the camera's normal output is back";

  // A weak pointer, since a shared one held by the test would itself keep the old photo alive. The
  // preview image has to let go of it as well for this to expire.
  std::weak_ptr<Texture2D> first = manager->photoCache;
  manager->TakePhoto();
  EXPECT_TRUE(first.expired()) << "a new photo releases the one before";

  // A successful save ends the photo's life: cache, preview panel and preview texture are all
  // cleared, so the next save needs a new TakePhoto.
  manager->SavePhoto();
  EXPECT_FALSE(manager->photoCache);
  EXPECT_FALSE(manager->photoPreview->activeSelf());
  EXPECT_FALSE(previewImage->texture);
  manager->TakePhoto();
  manager->SavePhoto();
  // Three photos were taken but two were saved. The numbers count saves, so the discarded photo
  // leaves no gap.
  ASSERT_EQ(set.gallery->saved().size(), 2u);
  EXPECT_EQ(set.gallery->saved()[0], root / "Gallery" / "My Album" / "image 1.png");
  EXPECT_EQ(set.gallery->saved()[1], root / "Gallery" / "My Album" / "image 2.png");
  Image back;
  std::string error;
  ASSERT_TRUE(decoder->DecodeImage(set.gallery->saved()[1].string(), back, error)) << error;
  EXPECT_EQ(back.width, 108);
  EXPECT_EQ(back.height, 192);
  EXPECT_EQ(back.pixels[(20 * 108 + 20) * 4], 255);
  EXPECT_EQ(back.pixels[(100 * 108 + 54) * 4], 128);
  EXPECT_TRUE(log.Contains("Photo saved to " + set.gallery->saved()[1].string()));
}

// A failed save must leave everything in place for a second try: the cached photo, the open
// preview and a visible message. The save that then succeeds clears all three.
TEST_F(BoothTest, AFailedSaveKeepsThePhotoAndTellsTheChild) {
  set.cameras->AddDevice(Cam("back", false));
  Build();
  EXPECT_FALSE(failed->gameObject().activeSelf());
  manager->TakePhoto();
  set.gallery->FailSaves("the storage is full");
  manager->SavePhoto();
  EXPECT_TRUE(manager->photoCache) << "kept";
  EXPECT_TRUE(manager->photoPreview->activeSelf());
  EXPECT_TRUE(failed->gameObject().activeSelf());
  EXPECT_EQ(failed->text, PhotoBoothManager::kSaveFailedText);
  // The log shows the file name as the pattern handed to the gallery, with its number not yet
  // filled in.
  EXPECT_TRUE(log.Contains("Gallery: cannot save \"image {0}.png\": the storage is full"));
  EXPECT_TRUE(set.gallery->saved().empty());

  set.gallery->FailSaves("");
  // No new TakePhoto comes before this, so what is saved is the photo kept from the failed
  // attempt.
  manager->SavePhoto();  // the child tries again
  EXPECT_EQ(set.gallery->saved().size(), 1u);
  EXPECT_FALSE(manager->photoCache);
  EXPECT_FALSE(failed->gameObject().activeSelf());
}

// With no device, no camera and no photo, each operation has to end in its own warning, with the
// booth hidden and the album empty.
TEST_F(BoothTest, NothingToDoIsWarnedNotDone) {
  Build();  // no camera at all
  EXPECT_FALSE(booth->gameObject().activeSelf()) << "nothing is shown";
  EXPECT_TRUE(log.Contains("Photo booth: the device has no camera"));
  booth->CycleCameras();
  EXPECT_TRUE(log.Contains("Photo booth: no camera to switch to"));
  manager->SavePhoto();
  EXPECT_TRUE(log.Contains("Photo booth: there is no photo to save"));
  EXPECT_TRUE(set.gallery->saved().empty());
}

// The fitted height is the canvas width times picture height over picture width, so a width of 0
// would divide by zero. Build gives the webcam image no size, so 100 x 100 is what the
// RectTransform started with.
TEST_F(BoothTest, ACameraOfWidthZeroIsNotFitted) {
  set.cameras->AddDevice(Cam("broken", false, 0, 480));
  Build();
  EXPECT_TRUE(log.Contains("Photo booth: camera \"broken\" reports a picture of width 0; the picture is not fitted"));
  EXPECT_EQ(webcam->GetComponent<RectTransform>()->size, Vector2(100, 100)) << "left as it was";
}

TEST_F(BoothTest, ARefusedCameraPermissionKeepsTheBoothHidden) {
  set.cameras->AddDevice(Cam("back", false));
  // Both lines come before Build, whose first frame already asks for the permission. The scripted
  // answer turns the status from askable to denied.
  set.permissions->SetStatus(kPermissionCamera, PermissionStatus::ShouldAsk);
  set.permissions->ScriptAnswers(kPermissionCamera, {PermissionStatus::Denied});
  Build();
  EXPECT_FALSE(booth->gameObject().activeSelf());
  ASSERT_EQ(set.permissions->requests().size(), 1u);
  int declined = 0;
  // With the permission denied, the call goes straight to the callback: it runs once, and the
  // request count stays at the one made during Build.
  booth->OpenCamera(true, [&declined] { ++declined; });  // now denied outright
  EXPECT_EQ(declined, 1);
  EXPECT_EQ(set.permissions->requests().size(), 1u) << "a refusal is not asked again";
}

TEST_F(BoothTest, PinchResizesTheOverlayWithinItsLimits) {
  set.cameras->AddDevice(Cam("back", false));  // the booth shows once a camera runs
  Build();
  // Two fingers down: nothing moves, but the speed follows the size (1 x 0.005).
  set.input->QueueFrame({{0, {100, 100}}, {1, {400, 100}}});
  engine.Step();
  EXPECT_EQ(pinch->transform().localScale(), Vector3(1, 1, 1));
  EXPECT_FLOAT_EQ(pinch->orthoZoomSpeed, 0.005f);
  // 300 px apart closing to 20: 1 - 280 x 0.005 is below 0.2.
  set.input->QueueFrame({{0, {240, 100}}, {1, {260, 100}}});
  engine.Step();
  // The size drops by the change in finger distance times the speed: 280 x 0.005 = 1.4 would give
  // -0.4, so the lower limit of 0.2 applies. The speed is then taken from the new size, 0.2 x
  // 0.005 = 0.001.
  EXPECT_EQ(pinch->transform().localScale(), Vector3(0.2f, 0.2f, 1));
  EXPECT_FLOAT_EQ(pinch->orthoZoomSpeed, 0.001f);
  // The fingers part by 100 px a frame. As the speed is 0.005 times the size, each such frame adds
  // half the current size: about 0.28, 0.42, 0.63 and so on. The limit of 3 is reached after some
  // seven frames, and the rest show that it holds.
  for (int i = 0; i < 40; ++i) {
    float spread = 100.0f + 100.0f * i;
    set.input->QueueFrame({{0, {0, 100}}, {1, {spread, 100}}});
  }
  // One queued touch frame is used up per engine frame, so this count has to match the loop above.
  engine.RunFrames(40);
  EXPECT_EQ(pinch->transform().localScale(), Vector3(3, 3, 1));
}

// Draws straight into an image, without a camera or booth, and tells placement, mirroring and
// turning apart by the colours of two opposite corners. A positive z turns the picture
// anticlockwise, so at 90 degrees its blue right half ends up on top.
TEST_F(CaptureTest, TheCanvasDrawsPicturesPlacedTurnedAndMirrored) {
  // A 2 x 1 picture, red then blue, stretched over a 4 x 4 canvas.
  auto picture = std::make_shared<Texture2D>(2, 1);
  picture->pixels().pixels = {255, 0, 0, 255, 0, 0, 255, 255};
  struct Case {
    Vector3 scale;
    float z;
    const char* topLeft;
    const char* bottomRight;
  };
  const Case cases[] = {
      {{1, 1, 1}, 0, "red", "blue"},
      {{-1, 1, 1}, 0, "blue", "red"},   // mirrored
      {{1, 1, 1}, 90, "blue", "red"},   // its right side turned up
      {{1, 1, 1}, -90, "red", "blue"},  // its right side turned down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    SceneObject& canvas = Create("Canvas");
    canvas.AddComponent<RectTransform>().size = {4, 4};
    SceneObject& o = Create("Picture", &canvas);
    o.AddComponent<RectTransform>().size = {4, 4};
    o.AddComponent<RawImage>().texture = picture;
    o.transform().SetLocalScale(c.scale);
    o.transform().SetLocalEulerAngles({0, 0, c.z});
    Image out;
    out.width = out.height = 4;
    // 4 x 4 pixels of four bytes, all zero, so a pixel the canvas did not reach reads as "none"
    // and fails the comparison.
    out.pixels.assign(64, 0);
    DrawCanvas(canvas, out);
    auto colour = [&out](int x, int y) {
      const std::uint8_t* p = &out.pixels[(y * 4 + x) * 4];
      return std::string(p[0] == 255 ? "red" : p[2] == 255 ? "blue" : "none");
    };
    EXPECT_EQ(colour(0, 0), c.topLeft);
    EXPECT_EQ(colour(3, 3), c.bottomRight);
    Destroy(&canvas);
  }
}

}  // namespace
}  // namespace bookar::testing
