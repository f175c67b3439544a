// Script commands that drive the world of a headless run: what the camera
// sees, where the gaze points, touches, buttons, typed text, permissions.
#include <sstream>

#include "ar/gaze.h"
#include "app/runner.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/input.h"
#include "platform/services/locate.h"
#include "platform/services/permissions.h"
#include "platform/services/ui.h"

namespace bookar {

namespace {

bool Number(const std::string& s, float& out) {
  std::istringstream in(s);
  in >> out;
  return in && in.eof();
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

}  // namespace

void AddModuleCommands(BookRunner& runner) {
  Engine& engine = runner.engine();
  ScriptCommands& c = runner.commands();

  c.Add("page", {1, 2, "NAME [DISTANCE] | none", [&engine](const std::vector<std::string>& a, std::string& err) {
           auto* tracking = dynamic_cast<ScriptedArTracking*>(Service<IArTracking>());
           if (!tracking) {
             err = "this run does not use the scripted tracker";
             return false;
           }
           if (a[0] == "none") {
             tracking->ShowNothing();
             return true;
           }
           float distance = 0.3f;
           if (a.size() == 2 && (!Number(a[1], distance) || distance <= 0)) {
             err = "the distance is a positive number of metres";
             return false;
           }
           tracking->ShowPage(a[0], ScriptedArTracking::HeadOnPose(distance));
           return true;
         }});
  c.Add("nostate", {0, 1, "[FRAMES]", [](const std::vector<std::string>& a, std::string& err) {
           auto* tracking = dynamic_cast<ScriptedArTracking*>(Service<IArTracking>());
           float frames = 1;
           if (!tracking || (a.size() == 1 && !Number(a[0], frames))) {
             err = tracking ? "FRAMES is a number" : "this run does not use the scripted tracker";
             return false;
           }
           tracking->DropStates(static_cast<int>(frames));
           return true;
         }});
  c.Add("gaze", {1, 1, "OBJECT | away", [&engine](const std::vector<std::string>& a, std::string& err) {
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
  c.Add("look", {3, 3, "X Y Z (Euler degrees)", [&engine](const std::vector<std::string>& a, std::string& err) {
           Transform* cam = GazeCamera(engine);
           Vector3 e;
           if (!cam || !Number(a[0], e.x) || !Number(a[1], e.y) || !Number(a[2], e.z)) {
             err = cam ? "three angles in degrees" : "the scene has no gaze ray with a camera";
             return false;
           }
           cam->SetRotation(math::Euler(e));
           return true;
         }});
  c.Add("press", {1, 1, "BUTTON_OBJECT", [&engine](const std::vector<std::string>& a, std::string& err) {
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
  c.Add("type", {2, 2, "INPUT_OBJECT \"TEXT\"", [&engine](const std::vector<std::string>& a, std::string& err) {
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
                  [](const std::vector<std::string>& a, std::string& err) {
                    auto* input = dynamic_cast<HeadlessInput*>(Service<IInput>());
                    if (!input || a.size() % 2) {
                      err = input ? "pairs of coordinates" : "this run has no scripted input";
                      return false;
                    }
                    std::vector<HeadlessInput::Finger> fingers;
                    for (std::size_t i = 0; i < a.size(); i += 2) {
                      HeadlessInput::Finger f;
                      f.fingerId = static_cast<int>(i / 2);
                      if (!Number(a[i], f.position.x) || !Number(a[i + 1], f.position.y)) {
                        err = "coordinates are numbers";
                        return false;
                      }
                      fingers.push_back(f);
                    }
                    input->QueueFrame(fingers);
                    return true;
                  }});
  c.Add("gyro", {3, 3, "X Y Z (attitude, Euler degrees)", [](const std::vector<std::string>& a, std::string& err) {
           auto* input = dynamic_cast<HeadlessInput*>(Service<IInput>());
           Vector3 e;
           if (!input || !Number(a[0], e.x) || !Number(a[1], e.y) || !Number(a[2], e.z)) {
             err = input ? "three angles in degrees" : "this run has no scripted input";
             return false;
           }
           input->SetAttitude(math::Euler(e));
           return true;
         }});
  c.Add("permission", {2, 2, "NAME granted|denied|ask", [](const std::vector<std::string>& a, std::string& err) {
           auto* p = dynamic_cast<HeadlessPermissions*>(Service<IPermissions>());
           if (!p) {
             err = "this run has no scripted permissions";
             return false;
           }
           if (a[1] == "granted") p->SetStatus(a[0], PermissionStatus::Granted);
           else if (a[1] == "denied") p->SetStatus(a[0], PermissionStatus::Denied);
           else if (a[1] == "ask") p->SetStatus(a[0], PermissionStatus::ShouldAsk);
           else {
             err = "the answer is granted, denied or ask";
             return false;
           }
           return true;
         }});
}

}  // namespace bookar
