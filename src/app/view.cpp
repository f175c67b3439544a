#include "app/view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

#include <SDL_keycode.h>

#include "app/runner.h"
#include "ar/gaze.h"
#include "ar/shared_page_objects.h"
#include "backends/render/gl_renderer.h"
#include "backends/render/views.h"
#include "backends/tracking/camera_tracking.h"
#include "backends/window/audio_output.h"
#include "backends/window/window.h"
#include "platform/ar_tracking.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/device.h"
#include "platform/services/headless.h"
#include "platform/services/input.h"
#include "platform/services/rendering.h"
#include "platform/services/ui_events.h"
#include "platform/services/video.h"
#include "vr/vr_back_button.h"
#include "vr/xr_helper.h"

namespace bookar {

namespace {
constexpr const char* kViewUsage = "bookar view PROJECT [--scene NAME] [--camera SOURCE] [--size WxH]";
constexpr float kTurnDegreesPerSecond = 90;  // arrow keys
constexpr float kDragDegrees = 180;          // a drag across the whole window
}  // namespace

TaskResult<ViewOptions> ParseViewOptions(const std::vector<std::string>& args) {
  using R = TaskResult<ViewOptions>;
  ViewOptions out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--scene" || a == "--camera" || a == "--size") && i + 1 >= args.size()) return R::Failure(a + " needs a value");
    if (a == "--scene") out.scene = args[++i];
    else if (a == "--camera") out.camera = args[++i];
    else if (a == "--size") {
      if (TaskOutcome size = ParseSize("--size", args[++i], out.width, out.height); !size) return R::Unsucceeded(size);
    }
    else if (!a.empty() && a[0] == '-') return R::Failure("unknown option " + a);
    else if (out.project.empty()) out.project = a;
    else return R::Failure("unexpected argument '" + a + "'");
  }
  if (out.project.empty()) return R::Failure(std::string("which book project? ") + kViewUsage);
  if (out.camera.empty())
    return R::Failure("--camera needs a source: a camera (0, /dev/video0), a video file or a picture sequence");
  return R::Success(std::move(out));
}

bool ApplyViewAction(Engine& engine, window::ViewAction action) {
  using window::ViewAction;
  switch (action) {
    case ViewAction::None:
      return true;
    case ViewAction::Quit:
      return false;
    case ViewAction::Back: {
      // A VR scene's button while it shows (not while the scene is being left).
      if (VrBackButton* vr = VrBackButton::instance()) {
        if (vr->isShowing() && vr->reticleInteraction()) vr->reticleInteraction()->Clicked();
        return true;
      }
      // The AR scene's, also while no page shows it.
      for (ARBackButton* b : engine.scenes().FindComponents<ARBackButton>(true)) {
        b->Clicked();
        return true;
      }
      Log::Info("View: back from the first screen leaves the app.");
      return false;
    }
    case ViewAction::Pause:
      engine.SetPaused(!engine.paused());
      Log::Info(engine.paused() ? "View: paused (P resumes)" : "View: resumed");
      return true;
    case ViewAction::ViewingSetting: {
      bool stereo = !XRHelper::IsStereo();
      XRHelper::SetStereoMode(stereo);
      XRHelper::mixedMode = false;
      Log::Info(stereo ? "View: the headset setting" : "View: the hand-held setting");
      engine.scenes().LoadScene(engine.scenes().ActiveSceneName());
      return true;
    }
  }
  return true;
}

bool ClickGazedItem(Engine& engine) {
  for (GazeRaycast* ray : engine.scenes().FindComponents<GazeRaycast>()) {
    GazeReticle* reticle = ray->reticle.get();
    IGazeInteraction* item = ray->isHovering ? ray->lastObject.get() : nullptr;
    if (!reticle || !item || !reticle->isTweening || !(reticle->gazeInteraction == item)) continue;
    // The reticle's click step, as when its fill completes.
    reticle->previousGazeInteraction = item;
    Ref<GazeReticle> kept(reticle);  // the click may end the scene
    item->Clicked();
    if (GazeReticle* r = kept.get()) r->EndHovering(nullptr);  // ends the fill
    Log::Info("View: clicked the item under the gaze");
    return true;
  }
  return false;
}

std::vector<window::ViewAction> RouteWindowInput(UiEventSystem& ui, const window::InputFrame& in, int width,
                                                 int height) {
  using window::UiInput;
  std::vector<window::ViewAction> actions;
  // Window fractions from the top left to screen pixels from the bottom left.
  auto at = [&](const UiInput& u) {
    return Vector2(u.x * static_cast<float>(width), (1 - u.y) * static_cast<float>(height));
  };
  for (const UiInput& u : in.ui) {
    switch (u.kind) {
      case UiInput::Kind::Press:
        ui.PointerDown(at(u));
        break;
      case UiInput::Kind::Release: {
        Vector2 p = at(u);
        // A drag (which turns the head in scenes steered by the gyroscope) clicks nothing.
        float still = std::max(4.0f, 0.01f * static_cast<float>(std::max(width, height)));
        if (ui.PointerUp(p) && glm::length(p - ui.pressedAt()) <= still) ClickGazedItem(ui.engine());
        break;
      }
      case UiInput::Kind::Text:
        ui.Type(u.text);
        break;
      case UiInput::Kind::Key:
        if (ui.focused()) {
          if (u.key == SDLK_BACKSPACE) ui.Erase();
          else if (u.key == SDLK_RETURN || u.key == SDLK_KP_ENTER || u.key == SDLK_ESCAPE) ui.EndEdit();
        } else if (!u.repeat) {
          if (window::ViewAction a = window::ActionForKey(u.key); a != window::ViewAction::None) actions.push_back(a);
        }
        break;
    }
  }
  actions.insert(actions.end(), in.actions.begin(), in.actions.end());
  return actions;
}

std::vector<HeadlessInput::Finger> WheelPinch::Frame(float notches, Vector2 pointer) {
  pending_ += notches;
  if (!down_) {
    if (pending_ == 0) return {};
    // The fingers come down first; the turn moves them in the next frame.
    down_ = true;
    still_ = 0;
    spread_ = kStartSpread;
    centre_ = pointer;
  } else if (pending_ != 0) {
    still_ = 0;
    spread_ = std::max(kMinSpread, spread_ + pending_ * kNotch);
    pending_ = 0;
  } else if (++still_ >= 2) {
    down_ = false;
    return {};
  }
  Vector2 half(spread_ / 2, 0);
  return {{0, centre_ - half}, {1, centre_ + half}};
}

namespace {

// The camera the scene's gaze ray starts from.
Transform* ViewGazeCamera(Engine& engine) {
  for (auto* ray : engine.scenes().FindComponents<GazeRaycast>())
    if (Transform* t = ray->cameraTransform.get()) return t;
  return nullptr;
}

}  // namespace

MouseGaze::MouseGaze(Engine& engine) : engine_(engine) {
  aim_ = engine.AddPhaseHook(FramePhase::Input, [this] { Aim(); });
  restore_ = engine.AddPhaseHook(FramePhase::Routines, [this] { Restore(); });
}

MouseGaze::~MouseGaze() {
  engine_.RemovePhaseHook(aim_);
  engine_.RemovePhaseHook(restore_);
}

void MouseGaze::Set(bool inside, float x, float y) {
  inside_ = inside;
  x_ = x;
  y_ = y;
}

void MouseGaze::Aim() {
  auto* input = engine_.services().Get<IInput>();
  Transform* cam = inside_ && !(input && input->gyroEnabled()) ? ViewGazeCamera(engine_) : nullptr;
  if (!cam) return;
  int w = 1920, h = 1080;
  if (auto* screen = engine_.services().Get<IScreen>()) w = screen->width(), h = screen->height();
  // Where the pixel under the mouse looks, as it is drawn: through the eye
  // camera whose viewport holds it in a headset, and through the AR
  // camera's picture that an eye shows (the AR camera's projection is the
  // tracker's camera).
  render::WorldRay ray;
  if (!render::ScreenRay(engine_, w, h, Vector2(x_ * static_cast<float>(w), (1 - y_) * static_cast<float>(h)), ray))
    return;  // a part of the window no camera draws
  // Only a ray of the gaze camera or of an eye on it turns the gaze.
  const Transform* from = ray.camera ? &ray.camera->transform() : nullptr;
  while (from && from != cam) from = from->parent();
  if (!from) return;
  Vector3 dir = glm::inverse(cam->rotation()) * ray.direction;  // in the camera's own axes
  saved_ = cam->localRotation();
  cam->SetLocalRotation(saved_ * math::LookRotation(glm::normalize(dir)));
  applied_ = cam->localRotation();
  turned_ = cam;
}

void MouseGaze::Restore() {
  // Unless a component set the camera itself meanwhile.
  if (Transform* cam = turned_.get())
    if (cam->localRotation() == applied_) cam->SetLocalRotation(saved_);
  turned_ = nullptr;
}

int RunView(const ViewOptions& options, std::ostream& out) {
  // Declared in this order so that they go in the reverse one: the engine
  // (whose renderer holds the window's context) before the window.
  std::unique_ptr<window::Window> window;
  BookProject project;
  std::unique_ptr<window::AudioOutput> audio;
  int sink = AddLogSink([&out](const LogLine& l) {
    std::ostringstream line;
    line << "[" << std::fixed << std::setprecision(3) << std::setw(8) << l.time << "] ";
    if (l.level != LogLevel::Info) line << LogLevelName(l.level) << ": ";
    line << l.text << "\n";
    out << line.str() << std::flush;
  });
  struct SinkGuard {
    int id;
    ~SinkGuard() { RemoveLogSink(id); }
  } sinkGuard{sink};
  auto engine = std::make_unique<Engine>(std::make_unique<RealClock>());
  Log::SetTime(engine->time().time);

  RegisterAllComponents();
  std::vector<LoadError> errors;
  if (!project.Open(options.project, DefaultMediaProbe(), errors)) {
    for (auto& e : errors) out << e.ToString() << "\n";
    out << "bookar: the book project " << options.project << " has " << errors.size() << " problem(s)\n";
    return 1;
  }
  std::string first = options.scene.empty() ? project.manifest().firstScene : options.scene;
  // A recorded camera source plays again at its end, so the book stays on screen.
  if (TaskOutcome set = SetUpServices(*engine, &project, options.camera, true); !set) {
    out << "bookar: " << set.ErrorText() << "\n";
    return 1;
  }
  auto opened = window::Window::Open("bookar view: " + project.manifest().name, options.width, options.height);
  if (!opened) {
    out << "bookar: " << opened.ErrorText() << "\n";
    return 1;
  }
  window = std::move(opened).Value();
  int dw = options.width, dh = options.height;
  window->DrawableSize(dw, dh);
  std::function<Image()> readScreen;
  if (TaskOutcome r = InstallRenderer(*engine, dw, dh, readScreen, project.root(), window->TakeContext()); !r) {
    out << "bookar: cannot render: " << r.ErrorText() << "\n";
    return 1;
  }
  // Real time: a video frame not decoded yet never holds the window up.
  if (auto* video = engine->services().Get<VideoSettings>()) video->liveDecoding = true;
  auto* renderer = dynamic_cast<render::GlRenderer*>(engine->services().Get<IRenderBackend>());
  auto* screen = dynamic_cast<HeadlessScreen*>(engine->services().Get<IScreen>());
  Log::Info("View: " + renderer->Description());

  auto device = window::AudioOutput::Open();
  if (device) audio = std::move(device).Value();
  else Log::Info("View: no audio device (" + device.ErrorText() + "); the book runs silent");
  auto* sounds = dynamic_cast<HeadlessAudioManager*>(engine->services().Get<IAudioManager>());

  project.RegisterScenes(engine->scenes());
  if (!engine->scenes().Has(first)) {
    out << "bookar: the book has no scene named '" << first << "'\n";
    return 1;
  }
  Log::Info(Cat("Book \"", project.manifest().name, "\": starting scene ", first));
  Log::Info("View: a click is a touch (it presses buttons and picks input fields, which take typing); Escape or "
            "Backspace goes back, P pauses, V switches hand-held and headset; the mouse moves the gaze and a click "
            "past the buttons clicks the item the reticle fills over; the wheel pinches two fingers about the "
            "pointer; in scenes steered by the gyroscope a drag or the arrow keys turn the head.");
  if (!engine->scenes().LoadNow(first)) return 1;

  // A recorded source is recognised frame by frame, so the view runs at its
  // frame rate and the video plays at its own speed.
  auto* camera = dynamic_cast<tracking::CameraTrackingInfo*>(engine->services().Get<IArTracking>());
  auto* app = dynamic_cast<HeadlessApplication*>(engine->services().Get<IApplication>());
  auto* input = dynamic_cast<HeadlessInput*>(engine->services().Get<IInput>());
  bool live = IsLiveCamera(options.camera);
  MouseGaze gaze(*engine);
  WheelPinch pinch;
  UiEventSystem ui(*engine);
  window::WindowInput events;
  float yaw = 0, pitch = 0;  // the head, in scenes steered by the gyroscope
  bool running = true;
  auto last = std::chrono::steady_clock::now();
  while (running) {
    double fps = camera && !live ? std::clamp(camera->FrameRate(), 5.0, 120.0) : 60.0;
    auto frameStart = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(frameStart - last).count();
    last = frameStart;

    window::InputFrame in;
    events.Poll(in);
    for (window::ViewAction a : RouteWindowInput(ui, in, screen ? screen->width() : dw, screen ? screen->height() : dh)) {
      running = ApplyViewAction(*engine, a) && running;
      if (a == window::ViewAction::Pause && audio) audio->SetPaused(engine->paused());
    }
    if (!running) break;
    window->DrawableSize(dw, dh);
    if (screen && (screen->width() != dw || screen->height() != dh) && dw > 0 && dh > 0) screen->SetSize(dw, dh);
    gaze.Set(in.mouseInside, in.mouseX, in.mouseY);
    if (input && input->gyroEnabled()) {
      yaw += in.dragX * kDragDegrees + in.turnX * kTurnDegreesPerSecond * static_cast<float>(dt);
      pitch = std::clamp(pitch + in.dragY * kDragDegrees - in.turnY * kTurnDegreesPerSecond * static_cast<float>(dt),
                         -89.0f, 89.0f);
      input->SetAttitude(math::Euler(pitch, yaw, 0));
    }
    // The wheel's pinch, else the button held, is the fingers on the screen for this frame.
    if (input && !engine->paused() && screen) {
      Vector2 pointer(in.mouseX * static_cast<float>(screen->width()),
                      (1 - in.mouseY) * static_cast<float>(screen->height()));
      std::vector<HeadlessInput::Finger> fingers = pinch.Frame(in.wheel, pointer);
      if (fingers.empty() && in.touching) fingers.push_back({0, pointer});
      if (!fingers.empty()) input->QueueFrame(std::move(fingers));
    }

    if (!engine->paused()) engine->Step();
    if (audio && sounds) audio->Update(*sounds, project.assets().audio());
    renderer->PresentScreen(dw, dh);
    window->Swap();
    if (app && app->quitRequested()) {
      Log::Info("The app quit.");
      break;
    }
    auto due = frameStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(1.0 / fps));
    std::this_thread::sleep_until(due);
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", engine->time().time);
  Log::Info(Cat("View closed at ", seconds, " s after ", engine->time().frameCount, " frames"));
  return 0;
}

}  // namespace bookar
