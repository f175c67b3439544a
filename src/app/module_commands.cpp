// Script commands that drive the world of a headless run: what the camera
// sees, where the gaze points, touches, buttons, typed text, permissions,
// fades, the hand-over flag and the device.
#include <algorithm>
#include <memory>

#include "ar/gaze.h"
#include "app/runner.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/services/locate.h"
#include "platform/services/permissions.h"
#include "platform/services/ui.h"
#include "shell/screen_fade.h"
#include "vr/device_info_manager.h"
#include "vr/stereo_vr_helper.h"

namespace bookar {

namespace {

using Args = std::vector<std::string>;

// Ranges of the numbers commands take: wide enough for any sensible
// script, narrow enough that nothing overflows where they are used.
constexpr double kMaxAngle = 1e6;        // degrees
// Also the lower limit with its sign turned for touches, which may lie off the screen.
constexpr double kMaxPixels = 1e5;       // screen coordinates and sizes
constexpr double kMaxDistance = 1e3;     // metres from the camera
constexpr double kMaxDpi = 1e5;
// Fits in an int, so nostate can narrow the count without loss.
constexpr long long kMaxFrames = 1000000000;

// A number within [min, max] as a float; the ranges above lie within
// float's.
TaskResult<float> Float(const std::string& text, double min, double max, const std::string& what) {
  // The range is checked as a double before narrowing, because converting a value beyond float's
  // range is undefined.
  TaskResult<double> v = ParseNumber(text, min, max, what);
  if (!v) return TaskResult<float>::Unsucceeded(v);
  return TaskResult<float>::Success(static_cast<float>(v.Value()));
}

// Reads a[at] to a[at + 2] without checking the size, so the caller must have three words there.
// The first bad angle is the one reported.
TaskResult<Vector3> Angles(const Args& a, std::size_t at) {
  using R = TaskResult<Vector3>;
  TaskResult<float> x = Float(a[at], -kMaxAngle, kMaxAngle, "X");
  if (!x) return R::Unsucceeded(x);
  TaskResult<float> y = Float(a[at + 1], -kMaxAngle, kMaxAngle, "Y");
  if (!y) return R::Unsucceeded(y);
  TaskResult<float> z = Float(a[at + 2], -kMaxAngle, kMaxAngle, "Z");
  if (!z) return R::Unsucceeded(z);
  return R::Success(Vector3(x.Value(), y.Value(), z.Value()));
}

// page NAME [DISTANCE]: the distance in metres, 0.3 when not given.
TaskResult<float> Distance(const Args& a) {
  using R = TaskResult<float>;
  if (a.size() < 2) return R::Success(0.3f);
  TaskResult<float> d = Float(a[1], 0, kMaxDistance, "the distance in metres");
  if (!d) return d;
  // The range passed to Float includes its lower end, so 0 gets this far and is refused
  // separately.
  if (d.Value() > 0) return d;
  return R::Failure("the distance in metres must be more than 0");
}

TaskResult<long long> Frames(const Args& a) {
  // Without a number it is one frame. An explicit 0 is accepted.
  if (a.empty()) return TaskResult<long long>::Success(1);
  return ParseWhole(a[0], 0, kMaxFrames, "FRAMES");
}

TaskResult<std::vector<HeadlessInput::Finger>> Fingers(const Args& a) {
  using R = TaskResult<std::vector<HeadlessInput::Finger>>;
  // Five numbers would leave a finger without its Y, so an odd count is refused before a[i + 1] is
  // read.
  if (a.size() % 2) return R::Failure("pairs of coordinates");
  std::vector<HeadlessInput::Finger> out;
  for (std::size_t i = 0; i < a.size(); i += 2) {
    HeadlessInput::Finger f;
    // Fingers are numbered by pair: the words at 4 and 5 belong to finger 2.
    f.fingerId = static_cast<int>(i / 2);
    TaskResult<float> x = Float(a[i], -kMaxPixels, kMaxPixels, "X");
    if (!x) return R::Unsucceeded(x);
    TaskResult<float> y = Float(a[i + 1], -kMaxPixels, kMaxPixels, "Y");
    if (!y) return R::Unsucceeded(y);
    f.position.x = x.Value();
    f.position.y = y.Value();
    out.push_back(f);
  }
  return R::Success(std::move(out));
}

// gyro X Y Z [OVER SECONDS]
struct GyroArgs {
  // The attitude to reach, as Euler angles in degrees.
  Vector3 to;
  // How long the turn takes in game seconds; 0 sets the attitude at once.
  double over = 0;
};

TaskResult<GyroArgs> Gyro(const Args& a) {
  using R = TaskResult<GyroArgs>;
  TaskResult<Vector3> to = Angles(a, 0);
  if (!to) return R::Unsucceeded(to);
  if (a.size() == 3) return R::Success({to.Value(), 0});
  // Four words satisfy the command's range of 3 to 5 but have no meaning, so they are refused
  // here, as is any fourth word other than "over".
  if (a.size() != 5 || a[3] != "over") return R::Failure("usage: gyro X Y Z [over SECONDS]");
  TaskResult<double> over = ParseNumber(a[4], 0, kMaxGameSeconds, "SECONDS");
  if (!over) return R::Unsucceeded(over);
  return R::Success({to.Value(), over.Value()});
}

TaskResult<bool> Bool(const std::string& s) {
  if (s != "true" && s != "false") return TaskResult<bool>::Failure("expected true or false, not '" + s + "'");
  return TaskResult<bool>::Success(s == "true");
}

// The active scene is searched first, so it wins when the persistent scene has an object at the
// same path. Null means neither has it.
SceneObject* FindObject(Engine& engine, const std::string& path) {
  if (SceneObject* o = engine.scenes().active().FindPath(path)) return o;
  return engine.scenes().persistent().FindPath(path);
}

// The camera the scene's gaze ray starts from.
Transform* GazeCamera(Engine& engine) {
  // Rays without a camera are passed over and the first one that has a camera decides. Null means
  // the scene has none.
  for (auto* ray : engine.scenes().FindComponents<GazeRaycast>())
    if (Transform* t = ray->cameraTransform.get()) return t;
  return nullptr;
}

TaskResult<ScriptedArTracking*> Scripted(Engine& engine) {
  // The cast gives null both when there is no tracking service and when it is of another kind, so
  // one message covers both.
  auto* tracking = dynamic_cast<ScriptedArTracking*>(engine.services().Get<IArTracking>());
  if (!tracking) return TaskResult<ScriptedArTracking*>::Failure("this run does not use the scripted tracker");
  return TaskResult<ScriptedArTracking*>::Success(tracking);
}

// The headless form of a service, which a script can set.
template <typename T, typename Interface>
TaskResult<T*> Headless(Engine& engine, const char* what) {
  // Fails the same way for a missing service and for one that is not the headless form T.
  auto* s = dynamic_cast<T*>(engine.services().Get<Interface>());
  if (!s) return TaskResult<T*>::Failure(std::string("this run has no scripted ") + what);
  return TaskResult<T*>::Success(s);
}

// fade out|in [then COMMAND ARGUMENTS...]: the nested command is the
// fade's completion callback.
TaskOutcome FadeArgs(const ScriptCommands& commands, const Args& a) {
  if (a[0] != "in" && a[0] != "out") return TaskOutcome::Failure("fade in or fade out, not '" + a[0] + "'");
  // A fade without a callback is complete at this point, so a[1] below is known to exist.
  if (a.size() == 1) return TaskOutcome::Success();
  if (a[1] != "then" || a.size() < 3) return TaskOutcome::Failure("usage: fade in|out [then COMMAND ARGUMENTS...]");
  // Checks the nested command with its own rules, so a mistake in it is found with the fade line
  // and not when the fade ends. For "out then page none" it checks page with the single argument
  // none.
  return commands.Check(a[2], Args(a.begin() + 3, a.end()));
}

}  // namespace

// Adds the commands to the runner. Each entry gives the least and greatest number of words (-1 for
// no limit), the usage text, the function that runs it and, for some, a function that checks the
// words without touching the engine. Running parses the words again to get their values, so both
// functions share one parser and agree on what is valid. The functions keep references to the
// runner and its engine, which must outlive them.
void AddModuleCommands(BookRunner& runner) {
  Engine& engine = runner.engine();
  ScriptCommands& c = runner.commands();
  using Outcome = TaskOutcome;

  c.Add("page", {1, 2, "NAME [DISTANCE] | none",
                 [&engine](const Args& a) -> Outcome {
                   TaskResult<ScriptedArTracking*> tracking = Scripted(engine);
                   if (!tracking) return tracking;
                   TaskResult<float> distance = Distance(a);
                   if (!distance) return distance;
                   // Only "none" standing alone clears the view. With a distance after it, as in
                   // "none 0.5", it is taken as a page name.
                   if (a[0] == "none" && a.size() == 1) tracking.Value()->ShowNothing();
                   else tracking.Value()->ShowPage(a[0], ScriptedArTracking::HeadOnPose(distance.Value()));
                   return Outcome::Success();
                 },
                 [](const Args& a) -> Outcome { return Distance(a); }});
  c.Add("zerohandle", {1, 1, "NAME", [&engine](const Args& a) -> Outcome {
                         TaskResult<ScriptedArTracking*> tracking = Scripted(engine);
                         // Nothing is called without the scripted tracker, and returning tracking
                         // passes its failure on as the command's outcome.
                         if (tracking) tracking.Value()->ShowZeroHandle(a[0]);
                         return tracking;
                       }});
  c.Add("nostate", {0, 1, "[FRAMES]",
                    [&engine](const Args& a) -> Outcome {
                      TaskResult<ScriptedArTracking*> tracking = Scripted(engine);
                      if (!tracking) return tracking;
                      TaskResult<long long> frames = Frames(a);
                      if (!frames) return frames;
                      tracking.Value()->DropStates(static_cast<int>(frames.Value()));
                      return Outcome::Success();
                    },
                    [](const Args& a) -> Outcome { return Frames(a); }});
  c.Add("gaze", {1, 1, "OBJECT | away", [&engine](const Args& a) -> Outcome {
           Transform* cam = GazeCamera(engine);
           if (!cam) return Outcome::Failure("the scene has no gaze ray with a camera");
           // Tested before the object lookup, so an object whose path is just "away" cannot be
           // aimed at with this command.
           if (a[0] == "away") {
             // The view direction is straight up, so the usual up vector would be parallel to it
             // and leave the turn about it undefined. Minus Z serves as up instead.
             cam->SetRotation(math::LookRotation({0, 1, 0}, {0, 0, -1}));  // at the ceiling
             return Outcome::Success();
           }
           SceneObject* o = FindObject(engine, a[0]);
           if (!o) return Outcome::Failure("no object at '" + a[0] + "'");
           // Turns the camera once, towards where the object is now; it does not follow an object
           // that moves later.
           cam->LookAt(o->transform().position());
           return Outcome::Success();
         }});
  c.Add("look", {3, 3, "X Y Z (Euler degrees)",
                 [&engine](const Args& a) -> Outcome {
                   Transform* cam = GazeCamera(engine);
                   TaskResult<Vector3> e = Angles(a, 0);
                   // A bad angle is reported ahead of a missing camera.
                   if (!e) return e;
                   if (!cam) return Outcome::Failure("the scene has no gaze ray with a camera");
                   cam->SetRotation(math::Euler(e.Value()));
                   return Outcome::Success();
                 },
                 [](const Args& a) -> Outcome { return Angles(a, 0); }});
  c.Add("click", {1, 1, "OBJECT", [&engine](const Args& a) -> Outcome {
           SceneObject* o = FindObject(engine, a[0]);
           // An object that exists but cannot be clicked also gives null here, and the message
           // tells the two cases apart by o.
           IGazeInteraction* item = o ? GazeInteractionOn(*o) : nullptr;
           if (!item)
             return Outcome::Failure(o ? "'" + a[0] + "' has nothing the gaze can click" : "no object at '" + a[0] + "'");
           item->Clicked();  // as a full reticle does, whatever the gaze is on
           return Outcome::Success();
         }});
  c.Add("press", {1, 1, "BUTTON_OBJECT", [&engine](const Args& a) -> Outcome {
           SceneObject* o = FindObject(engine, a[0]);
           Button* b = o ? o->GetComponent<Button>() : nullptr;
           if (!b) return Outcome::Failure(o ? "'" + a[0] + "' has no Button" : "no object at '" + a[0] + "'");
           // Unlike click, which calls the item directly, a press is refused when the button is
           // inactive or not interactable. Here o cannot be null, since b was found on it.
           if (!o->activeInHierarchy() || !b->interactable)
             return Outcome::Failure("the button '" + a[0] + "' cannot be pressed now");
           b->Click();
           return Outcome::Success();
         }});
  c.Add("type", {2, 2, "INPUT_OBJECT \"TEXT\"", [&engine](const Args& a) -> Outcome {
           SceneObject* o = FindObject(engine, a[0]);
           InputField* f = o ? o->GetComponent<InputField>() : nullptr;
           if (!f) return Outcome::Failure(o ? "'" + a[0] + "' has no InputField" : "no object at '" + a[0] + "'");
           // Replaces the whole text instead of adding to it.
           f->text = a[1];
           return Outcome::Success();
         }});
  c.Add("touch", {2, -1, "X Y [X Y ...] (screen pixels, one pair per finger)",
                  [&engine](const Args& a) -> Outcome {
                    auto input = Headless<HeadlessInput, IInput>(engine, "input");
                    if (!input) return input;
                    auto fingers = Fingers(a);
                    if (!fingers) return fingers;
                    // All pairs of one line go into a single queued frame, so they are fingers
                    // down at the same time.
                    input.Value()->QueueFrame(fingers.Value());
                    return Outcome::Success();
                  },
                  [](const Args& a) -> Outcome { return Fingers(a); }});
  // The attitude the script set last, as Euler angles: a move over time
  // turns each angle from there, so 0 to 360 about Y is one full turn.
  auto gyro = std::make_shared<Vector3>(0, 0, 0);
  // Shared pointers, because the command and its frame callbacks run after this function has
  // returned and must see the same values.
  auto gyroMove = std::make_shared<int>(0);  // a newer gyro line ends an older move
  c.Add("gyro", {3, 5, "X Y Z [over SECONDS] (attitude, Euler degrees)",
                 [&engine, &runner, gyro, gyroMove](const Args& a) -> Outcome {
                   auto found = Headless<HeadlessInput, IInput>(engine, "input");
                   if (!found) return found;
                   TaskResult<GyroArgs> args = Gyro(a);
                   if (!args) return args;
                   HeadlessInput* input = found.Value();
                   Vector3 to = args.Value().to;
                   double over = args.Value().over;
                   // Every valid gyro line takes a new number, including one that sets the
                   // attitude at once, so a move still under way stops at its next frame.
                   int move = ++*gyroMove;
                   if (over <= 0) {
                     *gyro = to;
                     input->SetAttitude(math::Euler(to));
                     return Outcome::Success();
                   }
                   // The shared angles are updated on each frame of a move, so a line that
                   // interrupts one starts from where it had got to.
                   Vector3 from = *gyro;
                   double start = engine.time().time;
                   runner.EveryFrame([&engine, input, gyro, gyroMove, move, from, to, start, over] {
                     // False ends the callback. The check comes before the angles are written, so
                     // an outdated move cannot overwrite the newer one.
                     if (*gyroMove != move) return false;
                     // The share of the move that is done, held at 1 once the time is up. Going
                     // from 0 to 360 over 2 seconds, 0.5 seconds in gives 0.25 and so 90 degrees.
                     // Division by zero cannot occur, as over <= 0 returned above.
                     float f = static_cast<float>(std::min(1.0, (engine.time().time - start) / over));
                     *gyro = from + (to - from) * f;
                     input->SetAttitude(math::Euler(*gyro));
                     // Asks for another frame until the end has been applied, so the frame that
                     // reaches 1 still sets the attitude.
                     return f < 1;
                   });
                   return Outcome::Success();
                 },
                 [](const Args& a) -> Outcome { return Gyro(a); }});
  c.Add("permission", {2, 2, "NAME granted|denied|ask", [&engine](const Args& a) -> Outcome {
           auto p = Headless<HeadlessPermissions, IPermissions>(engine, "permissions");
           // A failure of the lookup is returned before the answer word is looked at.
           if (!p) return p;
           if (a[1] == "granted") p.Value()->SetStatus(a[0], PermissionStatus::Granted);
           else if (a[1] == "denied") p.Value()->SetStatus(a[0], PermissionStatus::Denied);
           else if (a[1] == "ask") p.Value()->SetStatus(a[0], PermissionStatus::ShouldAsk);
           else return Outcome::Failure("the answer is granted, denied or ask");
           return Outcome::Success();
         }});

  // Fades, with a script command as the completion callback.
  c.Add("fade", {1, -1, "in|out [then COMMAND ARGUMENTS...]",
                 [&runner](const Args& a) -> Outcome {
                   ScreenFade* fade = ScreenFade::Instance.get();
                   if (!fade) return Outcome::Failure("the scene has no ScreenFade");
                   // Stays empty when no command follows, so the fade then has no callback.
                   std::function<void()> done;
                   if (a.size() > 2) {
                     // The words are in, out or then up to a[2], the nested command's name, and
                     // its arguments begin at a[3].
                     Args then(a.begin() + 3, a.end());
                     std::string name = a[2];
                     // Name and arguments are captured by value, since the callback runs after
                     // this command has returned and its words may be gone.
                     done = [&runner, name, then] {
                       // The fade line has already reported success by now, so a failure of the
                       // nested command has to go to the runner separately.
                       if (TaskOutcome ran = runner.commands().Run(name, then); !ran)
                         runner.CommandFailed("fade callback: " + name + ": " + ran.ErrorText());
                     };
                   }
                   if (a[0] == "out") fade->FadeOut(done);
                   else fade->FadeIn(done);
                   return Outcome::Success();
                 },
                 [&c](const Args& a) { return FadeArgs(c, a); }});
  c.Add("transitioning", {1, 1, "true|false",
                          [](const Args& a) -> Outcome {
                            TaskResult<bool> v = Bool(a[0]);
                            // The flag changes only when the word parsed; otherwise it keeps its
                            // value and the failure is returned.
                            if (v) StereoVRHelper::transitioning = v.Value();
                            return v;
                          },
                          [](const Args& a) -> Outcome { return Bool(a[0]); }});

  // The device: screen size, the DPI the OS reports and the one stored,
  // the model name.
  struct Size {
    // Held as long long because that is what ParseWhole gives. The limit of kMaxPixels lets both
    // be narrowed to int later.
    long long width = 0, height = 0;
  };
  // Shared by the run and check functions below. A size of 0 is refused, as the range starts at 1.
  auto size = [](const Args& a) {
    TaskResult<long long> w = ParseWhole(a[0], 1, kMaxPixels, "WIDTH");
    if (!w) return TaskResult<Size>::Unsucceeded(w);
    TaskResult<long long> h = ParseWhole(a[1], 1, kMaxPixels, "HEIGHT");
    if (!h) return TaskResult<Size>::Unsucceeded(h);
    return TaskResult<Size>::Success({w.Value(), h.Value()});
  };
  c.Add("screen", {2, 2, "WIDTH HEIGHT (pixels)",
                   [&engine, size](const Args& a) -> Outcome {
                     auto screen = Headless<HeadlessScreen, IScreen>(engine, "screen");
                     if (!screen) return screen;
                     TaskResult<Size> s = size(a);
                     if (!s) return s;
                     int w = static_cast<int>(s.Value().width), h = static_cast<int>(s.Value().height);
                     screen.Value()->SetSize(w, h);
                     // A run without the display service keeps the screen size alone.
                     if (auto android = Headless<HeadlessAndroidBridge, IAndroidBridge>(engine, "display")) {
                       // Changes a copy of the current metrics and hands it back, so the DPI set
                       // earlier survives a change of size.
                       DisplayMetrics m = android.Value()->metrics();
                       m.widthPixels = w;
                       m.heightPixels = h;
                       android.Value()->SetDisplayMetrics(m);
                     }
                     return Outcome::Success();
                   },
                   [size](const Args& a) -> Outcome { return size(a); }});
  struct Dpi {
    float x = 0, y = 0;
  };
  auto dpis = [](const Args& a) {
    TaskResult<float> x = Float(a[0], 0, kMaxDpi, "the DPI");
    if (!x) return TaskResult<Dpi>::Unsucceeded(x);
    // One number stands for both directions.
    if (a.size() < 2) return TaskResult<Dpi>::Success({x.Value(), x.Value()});
    TaskResult<float> y = Float(a[1], 0, kMaxDpi, "the vertical DPI");
    if (!y) return TaskResult<Dpi>::Unsucceeded(y);
    return TaskResult<Dpi>::Success({x.Value(), y.Value()});
  };
  c.Add("dpi", {1, 2, "XDPI [YDPI] (as the OS reports it)",
                [&engine, dpis](const Args& a) -> Outcome {
                  TaskResult<Dpi> dpi = dpis(a);
                  if (!dpi) return dpi;
                  auto screen = Headless<HeadlessScreen, IScreen>(engine, "screen");
                  auto android = Headless<HeadlessAndroidBridge, IAndroidBridge>(engine, "display");
                  // Both services are confirmed before either is changed, so a failure does not
                  // leave the screen and the display metrics with different DPI values.
                  if (!android) return android;
                  if (!screen) return screen;
                  auto [x, y] = dpi.Value();
                  // The screen holds one DPI, so it gets the mean: 400 and 420 give 410. The
                  // display metrics below keep the two apart.
                  screen.Value()->SetDpi((x + y) * 0.5f);
                  DisplayMetrics m = android.Value()->metrics();
                  m.xdpi = x;
                  m.ydpi = y;
                  android.Value()->SetDisplayMetrics(m);
                  return Outcome::Success();
                },
                [dpis](const Args& a) -> Outcome { return dpis(a); }});
  // Takes whole numbers only, from 0 to kMaxDpi, which also fits the int stored below.
  auto storedDpi = [](const Args& a) { return ParseWhole(a[0], 0, static_cast<long long>(kMaxDpi), "DPI"); };
  c.Add("storeddpi", {1, 1, "DPI (the stored preference \"deviceDPI\"; 0 for none)",
                      [&engine, storedDpi](const Args& a) -> Outcome {
                        TaskResult<long long> v = storedDpi(a);
                        if (!v) return v;
                        Preferences* prefs = engine.services().Get<Preferences>();
                        if (!prefs) return Outcome::Failure("this run has no stored preferences");
                        // Changes only the stored preference. The DPI that the screen and display
                        // metrics report is set by the dpi command.
                        prefs->SetInt(kDeviceDpiKey, static_cast<int>(v.Value()));
                        return Outcome::Success();
                      },
                      [storedDpi](const Args& a) -> Outcome { return storedDpi(a); }});
  c.Add("model", {1, 1, "\"DEVICE MODEL\"", [&engine](const Args& a) -> Outcome {
           auto app = Headless<HeadlessApplication, IApplication>(engine, "application");
           // Skipped when the run has no headless application, and the failed lookup is then the
           // outcome.
           if (app) app.Value()->SetDeviceModel(a[0]);
           return app;
         }});
}

}  // namespace bookar
