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
constexpr double kMaxPixels = 1e5;       // screen coordinates and sizes
constexpr double kMaxDistance = 1e3;     // metres from the camera
constexpr double kMaxDpi = 1e5;
constexpr long long kMaxFrames = 1000000000;

bool Angles(const Args& a, std::size_t at, Vector3& e, std::string& err) {
  return ParseNumber(a[at], -kMaxAngle, kMaxAngle, "X", e.x, err) &&
         ParseNumber(a[at + 1], -kMaxAngle, kMaxAngle, "Y", e.y, err) &&
         ParseNumber(a[at + 2], -kMaxAngle, kMaxAngle, "Z", e.z, err);
}

bool Distance(const Args& a, float& d, std::string& err) {
  d = 0.3f;
  if (a.size() < 2) return true;
  if (!ParseNumber(a[1], 0, kMaxDistance, "the distance in metres", d, err)) return false;
  if (d > 0) return true;
  err = "the distance in metres must be more than 0";
  return false;
}

bool Frames(const Args& a, long long& n, std::string& err) {
  n = 1;
  return a.empty() || ParseWhole(a[0], 0, kMaxFrames, "FRAMES", n, err);
}

bool Fingers(const Args& a, std::vector<HeadlessInput::Finger>& out, std::string& err) {
  if (a.size() % 2) {
    err = "pairs of coordinates";
    return false;
  }
  out.clear();
  for (std::size_t i = 0; i < a.size(); i += 2) {
    HeadlessInput::Finger f;
    f.fingerId = static_cast<int>(i / 2);
    if (!ParseNumber(a[i], -kMaxPixels, kMaxPixels, "X", f.position.x, err) ||
        !ParseNumber(a[i + 1], -kMaxPixels, kMaxPixels, "Y", f.position.y, err))
      return false;
    out.push_back(f);
  }
  return true;
}

// gyro X Y Z [OVER SECONDS]
bool Gyro(const Args& a, Vector3& e, double& over, std::string& err) {
  over = 0;
  if (!Angles(a, 0, e, err)) return false;
  if (a.size() == 3) return true;
  if (a.size() != 5 || a[3] != "over") {
    err = "usage: gyro X Y Z [over SECONDS]";
    return false;
  }
  return ParseNumber(a[4], 0, kMaxGameSeconds, "SECONDS", over, err);
}

bool Bool(const std::string& s, bool& out, std::string& err) {
  if (s != "true" && s != "false") {
    err = "expected true or false, not '" + s + "'";
    return false;
  }
  out = s == "true";
  return true;
}

SceneObject* FindObject(Engine& engine, const std::string& path) {
  if (SceneObject* o = engine.scenes().active().FindPath(path)) return o;
  return engine.scenes().persistent().FindPath(path);
}

// The camera the scene's gaze ray starts from.
Transform* GazeCamera(Engine& engine) {
  for (auto* ray : engine.scenes().FindComponents<GazeRaycast>())
    if (Transform* t = ray->cameraTransform.get()) return t;
  return nullptr;
}

ScriptedArTracking* Scripted(Engine& engine, std::string& err) {
  auto* tracking = dynamic_cast<ScriptedArTracking*>(engine.services().Get<IArTracking>());
  if (!tracking) err = "this run does not use the scripted tracker";
  return tracking;
}

// The headless form of a service, which a script can set.
template <typename T, typename Interface>
T* Headless(Engine& engine, const char* what, std::string& err) {
  auto* s = dynamic_cast<T*>(engine.services().Get<Interface>());
  if (!s) err = std::string("this run has no scripted ") + what;
  return s;
}

// fade out|in [then COMMAND ARGUMENTS...]: the nested command is the
// fade's completion callback.
bool FadeArgs(const ScriptCommands& commands, const Args& a, std::string& err) {
  if (a[0] != "in" && a[0] != "out") {
    err = "fade in or fade out, not '" + a[0] + "'";
    return false;
  }
  if (a.size() == 1) return true;
  if (a[1] != "then" || a.size() < 3) {
    err = "usage: fade in|out [then COMMAND ARGUMENTS...]";
    return false;
  }
  TaskOutcome checked = commands.Check(a[2], Args(a.begin() + 3, a.end()));
  if (!checked) err = checked.ErrorText();
  return checked.IsSucceeded();
}

}  // namespace

void AddModuleCommands(BookRunner& runner) {
  Engine& engine = runner.engine();
  ScriptCommands& c = runner.commands();

  c.Add("page", {1, 2, "NAME [DISTANCE] | none",
                 [&engine](const Args& a, std::string& err) {
                   ScriptedArTracking* tracking = Scripted(engine, err);
                   float distance = 0;
                   if (!tracking || !Distance(a, distance, err)) return false;
                   if (a[0] == "none" && a.size() == 1) tracking->ShowNothing();
                   else tracking->ShowPage(a[0], ScriptedArTracking::HeadOnPose(distance));
                   return true;
                 },
                 [](const Args& a, std::string& err) {
                   float d = 0;
                   return Distance(a, d, err);
                 }});
  c.Add("zerohandle", {1, 1, "NAME", [&engine](const Args& a, std::string& err) {
                         ScriptedArTracking* tracking = Scripted(engine, err);
                         if (tracking) tracking->ShowZeroHandle(a[0]);
                         return tracking != nullptr;
                       }});
  c.Add("nostate", {0, 1, "[FRAMES]",
                    [&engine](const Args& a, std::string& err) {
                      ScriptedArTracking* tracking = Scripted(engine, err);
                      long long frames = 1;
                      if (!tracking || !Frames(a, frames, err)) return false;
                      tracking->DropStates(static_cast<int>(frames));
                      return true;
                    },
                    [](const Args& a, std::string& err) {
                      long long n = 0;
                      return Frames(a, n, err);
                    }});
  c.Add("gaze", {1, 1, "OBJECT | away", [&engine](const Args& a, std::string& err) {
           Transform* cam = GazeCamera(engine);
           if (!cam) {
             err = "the scene has no gaze ray with a camera";
             return false;
           }
           if (a[0] == "away") {
             cam->SetRotation(math::LookRotation({0, 1, 0}, {0, 0, -1}));  // at the ceiling
             return true;
           }
           SceneObject* o = FindObject(engine, a[0]);
           if (!o) {
             err = "no object at '" + a[0] + "'";
             return false;
           }
           cam->LookAt(o->transform().position());
           return true;
         }});
  c.Add("look", {3, 3, "X Y Z (Euler degrees)",
                 [&engine](const Args& a, std::string& err) {
                   Transform* cam = GazeCamera(engine);
                   Vector3 e;
                   if (!Angles(a, 0, e, err)) return false;
                   if (!cam) {
                     err = "the scene has no gaze ray with a camera";
                     return false;
                   }
                   cam->SetRotation(math::Euler(e));
                   return true;
                 },
                 [](const Args& a, std::string& err) {
                   Vector3 e;
                   return Angles(a, 0, e, err);
                 }});
  c.Add("click", {1, 1, "OBJECT", [&engine](const Args& a, std::string& err) {
           SceneObject* o = FindObject(engine, a[0]);
           IGazeInteraction* item = o ? GazeInteractionOn(*o) : nullptr;
           if (!item) {
             err = o ? "'" + a[0] + "' has nothing the gaze can click" : "no object at '" + a[0] + "'";
             return false;
           }
           item->Clicked();  // as a full reticle does, whatever the gaze is on
           return true;
         }});
  c.Add("press", {1, 1, "BUTTON_OBJECT", [&engine](const Args& a, std::string& err) {
           SceneObject* o = FindObject(engine, a[0]);
           Button* b = o ? o->GetComponent<Button>() : nullptr;
           if (!b) {
             err = o ? "'" + a[0] + "' has no Button" : "no object at '" + a[0] + "'";
             return false;
           }
           if (!o->activeInHierarchy() || !b->interactable) {
             err = "the button '" + a[0] + "' cannot be pressed now";
             return false;
           }
           b->Click();
           return true;
         }});
  c.Add("type", {2, 2, "INPUT_OBJECT \"TEXT\"", [&engine](const Args& a, std::string& err) {
           SceneObject* o = FindObject(engine, a[0]);
           InputField* f = o ? o->GetComponent<InputField>() : nullptr;
           if (!f) {
             err = o ? "'" + a[0] + "' has no InputField" : "no object at '" + a[0] + "'";
             return false;
           }
           f->text = a[1];
           return true;
         }});
  c.Add("touch", {2, -1, "X Y [X Y ...] (screen pixels, one pair per finger)",
                  [&engine](const Args& a, std::string& err) {
                    std::vector<HeadlessInput::Finger> fingers;
                    auto* input = Headless<HeadlessInput, IInput>(engine, "input", err);
                    if (!input || !Fingers(a, fingers, err)) return false;
                    input->QueueFrame(fingers);
                    return true;
                  },
                  [](const Args& a, std::string& err) {
                    std::vector<HeadlessInput::Finger> f;
                    return Fingers(a, f, err);
                  }});
  // The attitude the script set last, as Euler angles: a move over time
  // turns each angle from there, so 0 to 360 about Y is one full turn.
  auto gyro = std::make_shared<Vector3>(0, 0, 0);
  auto gyroMove = std::make_shared<int>(0);  // a newer gyro line ends an older move
  c.Add("gyro", {3, 5, "X Y Z [over SECONDS] (attitude, Euler degrees)",
                 [&engine, &runner, gyro, gyroMove](const Args& a, std::string& err) {
                   Vector3 to;
                   double over = 0;
                   auto* input = Headless<HeadlessInput, IInput>(engine, "input", err);
                   if (!input || !Gyro(a, to, over, err)) return false;
                   int move = ++*gyroMove;
                   if (over <= 0) {
                     *gyro = to;
                     input->SetAttitude(math::Euler(to));
                     return true;
                   }
                   Vector3 from = *gyro;
                   double start = engine.time().time;
                   runner.EveryFrame([&engine, input, gyro, gyroMove, move, from, to, start, over] {
                     if (*gyroMove != move) return false;
                     float f = static_cast<float>(std::min(1.0, (engine.time().time - start) / over));
                     *gyro = from + (to - from) * f;
                     input->SetAttitude(math::Euler(*gyro));
                     return f < 1;
                   });
                   return true;
                 },
                 [](const Args& a, std::string& err) {
                   Vector3 e;
                   double over;
                   return Gyro(a, e, over, err);
                 }});
  c.Add("permission", {2, 2, "NAME granted|denied|ask", [&engine](const Args& a, std::string& err) {
           auto* p = Headless<HeadlessPermissions, IPermissions>(engine, "permissions", err);
           if (!p) return false;
           if (a[1] == "granted") p->SetStatus(a[0], PermissionStatus::Granted);
           else if (a[1] == "denied") p->SetStatus(a[0], PermissionStatus::Denied);
           else if (a[1] == "ask") p->SetStatus(a[0], PermissionStatus::ShouldAsk);
           else {
             err = "the answer is granted, denied or ask";
             return false;
           }
           return true;
         }});

  // Fades, with a script command as the completion callback.
  c.Add("fade", {1, -1, "in|out [then COMMAND ARGUMENTS...]",
                 [&runner](const Args& a, std::string& err) {
                   ScreenFade* fade = ScreenFade::Instance.get();
                   if (!fade) {
                     err = "the scene has no ScreenFade";
                     return false;
                   }
                   std::function<void()> done;
                   if (a.size() > 2) {
                     Args then(a.begin() + 3, a.end());
                     std::string name = a[2];
                     done = [&runner, name, then] {
                       if (TaskOutcome ran = runner.commands().Run(name, then); !ran)
                         runner.CommandFailed("fade callback: " + name + ": " + ran.ErrorText());
                     };
                   }
                   if (a[0] == "out") fade->FadeOut(done);
                   else fade->FadeIn(done);
                   return true;
                 },
                 [&c](const Args& a, std::string& err) { return FadeArgs(c, a, err); }});
  c.Add("transitioning", {1, 1, "true|false",
                          [](const Args& a, std::string& err) {
                            bool v = false;
                            if (!Bool(a[0], v, err)) return false;
                            StereoVRHelper::transitioning = v;
                            return true;
                          },
                          [](const Args& a, std::string& err) {
                            bool v;
                            return Bool(a[0], v, err);
                          }});

  // The device: screen size, the DPI the OS reports and the one stored,
  // the model name.
  c.Add("screen", {2, 2, "WIDTH HEIGHT (pixels)",
                   [&engine](const Args& a, std::string& err) {
                     long long w = 0, h = 0;
                     auto* screen = Headless<HeadlessScreen, IScreen>(engine, "screen", err);
                     if (!screen || !ParseWhole(a[0], 1, kMaxPixels, "WIDTH", w, err) ||
                         !ParseWhole(a[1], 1, kMaxPixels, "HEIGHT", h, err))
                       return false;
                     screen->SetSize(static_cast<int>(w), static_cast<int>(h));
                     if (auto* android = Headless<HeadlessAndroidBridge, IAndroidBridge>(engine, "display", err)) {
                       DisplayMetrics m = android->metrics();
                       m.widthPixels = static_cast<int>(w);
                       m.heightPixels = static_cast<int>(h);
                       android->SetDisplayMetrics(m);
                     }
                     return true;
                   },
                   [](const Args& a, std::string& err) {
                     long long v;
                     return ParseWhole(a[0], 1, kMaxPixels, "WIDTH", v, err) &&
                            ParseWhole(a[1], 1, kMaxPixels, "HEIGHT", v, err);
                   }});
  auto dpis = [](const Args& a, float& x, float& y, std::string& err) {
    if (!ParseNumber(a[0], 0, kMaxDpi, "the DPI", x, err)) return false;
    y = x;
    return a.size() < 2 || ParseNumber(a[1], 0, kMaxDpi, "the vertical DPI", y, err);
  };
  c.Add("dpi", {1, 2, "XDPI [YDPI] (as the OS reports it)",
                [&engine, dpis](const Args& a, std::string& err) {
                  float x = 0, y = 0;
                  if (!dpis(a, x, y, err)) return false;
                  auto* screen = Headless<HeadlessScreen, IScreen>(engine, "screen", err);
                  auto* android = Headless<HeadlessAndroidBridge, IAndroidBridge>(engine, "display", err);
                  if (!screen || !android) return false;
                  screen->SetDpi((x + y) * 0.5f);
                  DisplayMetrics m = android->metrics();
                  m.xdpi = x;
                  m.ydpi = y;
                  android->SetDisplayMetrics(m);
                  return true;
                },
                [dpis](const Args& a, std::string& err) {
                  float x, y;
                  return dpis(a, x, y, err);
                }});
  c.Add("storeddpi", {1, 1, "DPI (the stored preference \"deviceDPI\"; 0 for none)",
                      [&engine](const Args& a, std::string& err) {
                        long long v = 0;
                        if (!ParseWhole(a[0], 0, static_cast<long long>(kMaxDpi), "DPI", v, err)) return false;
                        Preferences* prefs = engine.services().Get<Preferences>();
                        if (!prefs) {
                          err = "this run has no stored preferences";
                          return false;
                        }
                        prefs->SetInt(kDeviceDpiKey, static_cast<int>(v));
                        return true;
                      },
                      [](const Args& a, std::string& err) {
                        long long v;
                        return ParseWhole(a[0], 0, static_cast<long long>(kMaxDpi), "DPI", v, err);
                      }});
  c.Add("model", {1, 1, "\"DEVICE MODEL\"", [&engine](const Args& a, std::string& err) {
           auto* app = Headless<HeadlessApplication, IApplication>(engine, "application", err);
           if (app) app->SetDeviceModel(a[0]);
           return app != nullptr;
         }});
}

}  // namespace bookar
