// `bookar view` without a window: its options, and what its keys do to a
// running book (the sample book, headless).
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/runner.h"
#include "app/view.h"
#include "ar/gaze.h"
#include "capture/camera_preview.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/services/device.h"
#include "platform/services/physics.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "platform/services/ui_events.h"
#include "support/engine_test.h"
#include "support/still_tracking.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "vr/xr_helper.h"
#include "support/source_dir.h"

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
    o.project = (::bookar::testing::SourceDir() / "content" / "sample-book").string();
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

// Clicks and typing from hand-made window events, through the view's
// routing, on a 200 x 100 screen: an OK button with a label on it at the
// left, a name field at the right, a panel over a second button at the top.
class WindowUiTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    auto screen = std::make_shared<HeadlessScreen>();
    screen->SetSize(200, 100);
    engine.services().Set<IScreen>(screen);
    SceneObject& canvas = Create("Canvas");
    auto& fill = canvas.AddComponent<RectTransform>();
    fill.anchorMin = {0, 0};
    fill.anchorMax = {1, 1};
    fill.size = {0, 0};
    ok_ = &Element("Ok", &canvas, {0.25f, 0.5f}, {60, 30}).AddComponent<Button>();
    Invocation count;
    count.call = [this] { ++clicks_; };
    ok_->onClick.calls.push_back(count);
    Element("Label", &ok_->gameObject(), {0.5f, 0.5f}, {40, 10}).AddComponent<Text>().text = "OK";
    field_ = &Element("Name", &canvas, {0.75f, 0.5f}, {80, 30}).AddComponent<InputField>();
    Button& covered = Element("Covered", &canvas, {0.5f, 0.9f}, {40, 10}).AddComponent<Button>();
    covered.onClick.calls.push_back(count);
    Element("Panel", &canvas, {0.5f, 0.9f}, {200, 20}).AddComponent<UIImage>();
  }
  SceneObject& Element(const std::string& name, SceneObject* parent, Vector2 anchor, Vector2 size) {
    SceneObject& o = Create(name, parent);
    auto& rt = o.AddComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.size = size;
    return o;
  }
  // Feeds events (window 400 x 200, twice the screen, as on a HiDPI display) and routes them.
  std::vector<ViewAction> Route(const std::vector<SDL_Event>& events) {
    window::InputFrame f;
    for (const SDL_Event& e : events) window_.Translate(e, 400, 200, f);
    return RouteWindowInput(ui_, f, 200, 100);
  }
  static SDL_Event Mouse(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  static SDL_Event Key(SDL_Keycode key, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    return e;
  }
  static SDL_Event Typed(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return e;
  }

  window::WindowInput window_;
  UiEventSystem ui_{engine};
  Button* ok_ = nullptr;
  InputField* field_ = nullptr;
  int clicks_ = 0;
};

TEST_F(WindowUiTest, AClickPressesTheTopmostButtonUnderThePointer) {
  // The label on the button: the click goes up to the button (window y 100 is screen y 50).
  EXPECT_TRUE(Route({Mouse(true, 100, 100), Mouse(false, 100, 100)}).empty());
  EXPECT_EQ(clicks_, 1);
  // Released elsewhere: no click; beside every element: nothing.
  Route({Mouse(true, 100, 100), Mouse(false, 390, 190)});
  Route({Mouse(true, 5, 100), Mouse(false, 5, 100)});
  // The panel over the second button takes its clicks.
  Route({Mouse(true, 200, 20), Mouse(false, 200, 20)});
  EXPECT_EQ(clicks_, 1);
  ok_->interactable = false;
  Route({Mouse(true, 100, 100), Mouse(false, 100, 100)});
  EXPECT_EQ(clicks_, 1);
  ok_->interactable = true;
  ok_->gameObject().SetActive(false);
  Route({Mouse(true, 100, 100), Mouse(false, 100, 100)});
  EXPECT_EQ(clicks_, 1);
}

// A click that meets no UI element clicks the 3-D item the gaze rests on
// (aimed by the mouse), as the reticle's completed fill does, and only
// where the reticle fills.
TEST_F(WindowUiTest, AClickPastTheUiClicksTheGazeItemUnderThePointerAsAFullReticle) {
  engine.services().Set<IPhysics>(std::make_shared<ScenePhysics>());
  SceneObject& cam = Create("Cam");
  cam.AddComponent<Camera>().fieldOfView = 90;
  GazeRaycast& ray = cam.AddComponent<GazeRaycast>();
  ray.cameraTransform = Ref<Transform>(&cam.transform());
  GazeReticle& reticle = Create("Reticle").AddComponent<GazeReticle>();
  ray.reticle = &reticle;
  // Below the centre, between the button and the field: window (200, 150) looks at it.
  SceneObject& item = Create("Item");
  item.transform().SetPosition({0, -1, 2});
  item.AddComponent<BoxCollider>().size = Vector3(0.4f, 0.4f, 0.4f);
  int itemClicks = 0;
  auto& gazeItem = item.AddComponent<ReticleInteraction>();
  gazeItem.SetClickAction([&] { ++itemClicks; });
  MouseGaze gaze(engine);
  gaze.Set(true, 0.5f, 0.75f);
  auto click = [&](int x0, int y0, int x1, int y1) { Route({Mouse(true, x0, y0), Mouse(false, x1, y1)}); };

  engine.Step();  // the ray meets the item: no hover and no fill yet
  click(200, 150, 200, 150);
  EXPECT_EQ(itemClicks, 0);
  engine.Step();
  ASSERT_TRUE(reticle.isTweening);
  click(200, 150, 200, 190);  // a drag
  click(100, 100, 100, 100);  // the OK button takes it
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(itemClicks, 0);
  click(200, 150, 202, 151);
  EXPECT_EQ(itemClicks, 1);
  EXPECT_FALSE(reticle.isTweening);
  EXPECT_TRUE(reticle.previousGazeInteraction == &gazeItem);
  // The item clicked last: the reticle does not fill over it, so a click does nothing.
  engine.RunFrames(2);
  click(200, 150, 200, 150);
  EXPECT_EQ(itemClicks, 1);
  // The pointer away from the item: nothing under the gaze.
  reticle.Reset();
  gaze.Set(true, 0.5f, 0.25f);
  engine.RunFrames(2);
  click(200, 50, 200, 50);
  EXPECT_EQ(itemClicks, 1);
}

TEST_F(WindowUiTest, TypingGoesIntoTheFocusedFieldAndKeysActOnlyOutsideAnEdit) {
  // Before any field is picked, text is dropped and keys do their actions (once per press).
  EXPECT_EQ(Route({Typed("p"), Key(SDLK_p), Key(SDLK_p, true), Key(SDLK_BACKSPACE)}),
            (std::vector<ViewAction>{ViewAction::Pause, ViewAction::Back}));
  EXPECT_EQ(field_->text, "");
  // Click the field, then type in the same frame: letters, a held Backspace
  // erasing a two-byte letter whole, keys with actions typed as text.
  EXPECT_TRUE(Route({Mouse(true, 300, 100), Mouse(false, 300, 100), Typed("ab"), Key(SDLK_a), Typed("é"),
                     Key(SDLK_BACKSPACE), Key(SDLK_BACKSPACE, true), Typed("pv"), Key(SDLK_p), Key(SDLK_v)})
                  .empty());
  EXPECT_EQ(field_->text, "apv");
  EXPECT_EQ(ui_.focused(), field_);
  // Enter ends the edit; then Backspace is the back key again.
  EXPECT_EQ(Route({Key(SDLK_RETURN), Typed("x"), Key(SDLK_BACKSPACE)}), (std::vector<ViewAction>{ViewAction::Back}));
  EXPECT_EQ(field_->text, "apv");
  // A click on a button ends an edit too; a field gone inactive takes no more text.
  Route({Mouse(true, 300, 100), Mouse(false, 300, 100), Mouse(true, 100, 100), Mouse(false, 100, 100), Typed("y")});
  EXPECT_EQ(field_->text, "apv");
  EXPECT_EQ(clicks_, 1);
  Route({Mouse(true, 300, 100), Mouse(false, 300, 100)});
  field_->gameObject().SetActive(false);
  EXPECT_EQ(ui_.focused(), nullptr);
  Route({Typed("z")});
  EXPECT_EQ(field_->text, "apv");
}

// The sample book's touch screens are usable in a window: at the centre of
// each button and field that shows (and of each panel the menu opens over
// the others), a click reaches that button or field, at a small and a large
// screen.
TEST_F(ViewActions, EveryButtonAndFieldOfTheSplashAndMenuCanBeClicked) {
  auto* screen = dynamic_cast<HeadlessScreen*>(engine().services().Get<IScreen>());
  ASSERT_NE(screen, nullptr);
  struct Case {
    std::string scene;
    std::vector<std::string> open;  // panels to show first
  } cases[] = {
      {"Splash", {"Canvas/Popup"}},
      {"Menu", {}},
      {"Menu", {"Canvas/ChildPanel", "Canvas/ChildPanel/Slots/Slot1", "Canvas/ChildPanel/Slots/Slot2",
                "Canvas/ChildPanel/Slots/Slot3", "Canvas/ChildPanel/Slots/Slot4"}},
      {"Menu", {"Canvas/ModePanel"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(engine().scenes().LoadNow(c.scene));
    for (const std::string& path : c.open) {
      SceneObject* o = engine().scenes().active().FindPath(path);
      ASSERT_NE(o, nullptr) << path;
      o->SetActive(true);
    }
    for (auto [w, h] : {std::pair{640, 360}, std::pair{1280, 720}}) {
      screen->SetSize(w, h);
      int checked = 0;
      // With a panel opened, its own (it lies over the others).
      SceneObject* panel = c.open.empty() ? nullptr : engine().scenes().active().FindPath(c.open[0]);
      auto reaches = [&](Component* target) {
        SceneObject& o = target->gameObject();
        SceneObject* in = &o;
        while (panel && in && in != panel) in = in->parent();
        if (!in) return;
        UiScreenRect r = ScreenRectOf(o, static_cast<float>(w), static_cast<float>(h));
        SceneObject* hit = UiElementAt(engine(), {r.x + r.w / 2, r.y + r.h / 2}, static_cast<float>(w),
                                       static_cast<float>(h));
        while (hit && hit != &o) hit = hit->parent();
        EXPECT_EQ(hit, &o) << c.scene << ": " << o.name() << " at " << w << "x" << h;
        ++checked;
      };
      for (Button* b : engine().scenes().active().FindComponents<Button>()) reaches(b);
      for (InputField* f : engine().scenes().active().FindComponents<InputField>()) reaches(f);
      EXPECT_GT(checked, 0) << c.scene;
    }
  }
}

// The wheel pinches two fingers about the pointer through the input
// service, as a script's touch lines do; the capture's pinch zoom follows.
class WheelPinchTest : public testing::EngineTest {};

TEST_F(WheelPinchTest, EachNotchSpreadsOrClosesTwoFingersAboutThePointerAndTheZoomFollows) {
  auto input = std::make_shared<HeadlessInput>(engine);
  engine.services().Set<IInput>(input);
  auto ar = std::make_shared<ScriptedArTracking>();
  ar->SetMaxZoom(4);
  engine.services().Set<IArTracking>(ar);
  PinchZoom& zoom = Create("Zoom").AddComponent<PinchZoom>();
  WheelPinch pinch;
  std::vector<HeadlessInput::Finger> down;
  auto frame = [&](float notches) {
    down = pinch.Frame(notches, {300, 200});
    if (!down.empty()) input->QueueFrame(down);
    engine.Step();
  };
  frame(0);
  EXPECT_EQ(input->touchCount(), 0) << "no turn, no fingers";
  frame(1);  // the fingers come down about the pointer; the notch moves them next frame
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[0].position, Vector2(100, 200));
  EXPECT_EQ(down[1].position, Vector2(500, 200));
  EXPECT_EQ(zoom.CurrentCameraZoom, 0);
  frame(0);  // 20 pixels apart more: 20 x 0.05
  EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 1);
  frame(2);
  EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 3);
  frame(0);  // still down for a frame, then lifted
  EXPECT_EQ(input->touchCount(), 2);
  frame(0);
  EXPECT_EQ(input->touchCount(), 0);
  EXPECT_FALSE(pinch.pinching());
  // A new pinch starts apart again; closing stops at the narrowest spread, and the zoom at 0.
  frame(-1);
  frame(-30);
  EXPECT_EQ(down[1].position.x - down[0].position.x, WheelPinch::kMinSpread);
  EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 0);
  frame(10);  // 200 pixels: 10, kept to the camera's largest zoom
  EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 4);
  EXPECT_EQ(ar->Zoom(), 4);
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

// A tracker that only knows its camera.
class IntrinsicsOnly final : public testing::StillTracking {
 public:
  IntrinsicsOnly() { intrinsics = CameraIntrinsics{100, 120, 90, 40, 200, 100}; }
};

// The AR camera is drawn through the tracker's camera, not its field of
// view: the gaze ray goes through the tracker's pixel under the mouse.
TEST_F(MouseGazeTest, OnTheArCameraTheRayGoesThroughTheTrackersPixelUnderTheMouse) {
  auto screen = std::make_shared<HeadlessScreen>();
  screen->SetSize(200, 100);  // the tracker's frame size: no crop, one pixel each
  engine.services().Set<IScreen>(screen);
  engine.services().Set<IArTracking>(std::make_shared<IntrinsicsOnly>());
  SceneObject& cam = Create("ARCamera");
  cam.AddComponent<Camera>().fieldOfView = 90;  // not what the picture shows
  cam.AddComponent<CameraBackgroundBehaviour>();
  cam.AddComponent<GazeRaycast>().cameraTransform = Ref<Transform>(&cam.transform());
  Vector3 seen(0);
  engine.AddPhaseHook(FramePhase::Updates, [&] { seen = cam.transform().forward(); });
  MouseGaze gaze(engine);
  gaze.Set(true, 0.75f, 0.25f);  // screen x 150, 25 from the top: the tracker's pixel 149.5, 24.5
  engine.Step();
  Vector3 want((149.5f - 90) / 100, -(24.5f - 40) / 120, 1);
  EXPECT_TRUE(math::Approximately(seen, glm::normalize(want), 1e-4f)) << seen.x << " " << seen.y << " " << seen.z;
}


// In a headset the window shows the eyes' views: the mouse aims through the
// eye under it as that eye draws. The AR scene's eyes show the AR camera's
// picture on a quad, so the ray is the AR camera's through the picture's
// point under the mouse; in a VR scene it is the eye's own.
TEST_F(MouseGazeTest, InAHeadsetTheRayGoesThroughTheEyeUnderTheMouse) {
  auto screen = std::make_shared<HeadlessScreen>();
  screen->SetSize(200, 100);  // each eye 100 x 100
  engine.services().Set<IScreen>(screen);
  engine.services().Set<IArTracking>(std::make_shared<IntrinsicsOnly>());
  auto picture = std::make_shared<RenderTexture>(200, 100);  // the tracker's frame size
  SceneObject& ar = Create("ARCamera");
  Camera& arCamera = ar.AddComponent<Camera>();
  arCamera.targetTexture = picture;
  ar.AddComponent<CameraBackgroundBehaviour>();
  ar.AddComponent<GazeRaycast>().cameraTransform = Ref<Transform>(&ar.transform());
  SceneObject& rig = Create("StereoRig");
  rig.transform().SetPosition({0, 0, -10});
  for (auto [name, x] : {std::pair{"LeftEye", 0.0f}, std::pair{"RightEye", 0.5f}}) {
    Camera& eye = Create(name, &rig).AddComponent<Camera>();
    eye.orthographic = true;
    eye.orthographicSize = 0.5f;  // the quad's height fills the eye: its middle half of the width shows
    eye.rect = Vector4(x, 0, 0.5f, 1);
  }
  SceneObject& view = Create("ARView", &rig);
  view.transform().SetLocalPosition({0, 0, 1});
  view.AddComponent<RawImage>().texture = picture;
  Vector3 seen(0);
  engine.AddPhaseHook(FramePhase::Updates, [&] { seen = ar.transform().forward(); });
  MouseGaze gaze(engine);
  struct Case {
    float x, y;
    Vector2 trackerPixel;  // from the top left
  } cases[] = {
      {0.25f, 0.5f, {99.5f, 49.5f}},    // the left eye's centre: the picture's centre
      {0.75f, 0.5f, {99.5f, 49.5f}},    // the right eye's too
      {0.375f, 0.25f, {124.5f, 24.5f}}, // half way right and up in the left eye: u 0.625, v 0.75
      {0.625f, 0.25f, {74.5f, 24.5f}},  // half way left in the right eye
  };
  for (const Case& c : cases) {
    gaze.Set(true, c.x, c.y);
    engine.Step();
    Vector3 want((c.trackerPixel.x - 90) / 100, -(c.trackerPixel.y - 40) / 120, 1);
    EXPECT_TRUE(math::Approximately(seen, glm::normalize(want), 1e-3f))
        << c.x << " " << c.y << ": " << seen.x << " " << seen.y << " " << seen.z;
  }

  // A VR scene's stereo camera: the gaze object carries the eyes, which have no turn of their own.
  ar.SetActive(false);
  rig.SetActive(false);
  SceneObject& stereo = Create("StereoCamera");
  stereo.AddComponent<GazeRaycast>().cameraTransform = Ref<Transform>(&stereo.transform());
  for (auto [name, x] : {std::pair{"LeftEye", 0.0f}, std::pair{"RightEye", 0.5f}}) {
    Camera& eye = Create(name, &stereo).AddComponent<Camera>();
    eye.fieldOfView = 90;
    eye.rect = Vector4(x, 0, 0.5f, 1);
  }
  engine.AddPhaseHook(FramePhase::Updates, [&] { seen = stereo.transform().forward(); });
  for (auto [x, forward] : {std::pair{0.25f, Vector3(0, 0, 1)}, std::pair{0.75f, Vector3(0, 0, 1)},
                            std::pair{1.0f, Vector3(1, 0, 1)}}) {  // the right eye's right edge: 45 degrees
    gaze.Set(true, x, 0.5f);
    engine.Step();
    EXPECT_TRUE(math::Approximately(seen, glm::normalize(forward), 1e-3f)) << x << ": " << seen.x << " " << seen.z;
  }
}
}  // namespace
}  // namespace bookar
