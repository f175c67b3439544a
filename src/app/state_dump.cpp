/*
 * Builds the JSON picture of a running engine. DumpState first collects the login screens'
 * password fields, then walks the root objects of the active and the persistent scene through
 * DumpObject, which calls itself for the children, and last adds sounds, videos, tracker and
 * device. Several keys are written only when they say something unusual, so a missing "enabled"
 * means enabled and a missing "children" means none. Details that only the headless services offer
 * are reached by dynamic_cast, and are empty or left out with other implementations.
 */
#include "app/state_dump.h"

#include <set>

#include "accounts/login_manager.h"
#include "platform/ar_tracking.h"
#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/services/ui.h"
#include "platform/services/video.h"
#include "shell/screen_fade.h"
#include "vr/device_info_manager.h"
#include "vr/stereo_vr_helper.h"

namespace bookar {

using nlohmann::json;

namespace {
// Three plain numbers in braces become a JSON array; braces holding pairs that start with a
// string, as further down, become an object.
json Vec(const Vector3& v) { return {v.x, v.y, v.z}; }

// The input fields whose text is a password: the login screens' password
// fields, and any field shown as a password. Their text is neither dumped
// nor logged.
using Secrets = std::set<const InputField*>;

json DumpObject(SceneObject& o, const Secrets& secrets) {
  json j;
  j["path"] = o.Path();
  j["active"] = o.activeInHierarchy();
  // Written only when the two flags differ, as for an object switched on under a parent that is
  // switched off: active false, activeSelf true.
  if (o.activeSelf() != o.activeInHierarchy()) j["activeSelf"] = o.activeSelf();
  j["position"] = Vec(o.transform().position());
  j["rotation"] = Vec(o.transform().eulerAngles());
  j["scale"] = Vec(o.transform().localScale());
  json comps = json::array();
  auto& reg = ComponentRegistry::Get();
  for (auto& c : o.components()) {
    // Destroyed components and objects can still be in the lists, so each walk skips them.
    if (c->IsDestroyed()) continue;
    const ComponentType* t = reg.TypeOf(*c);
    json cj;
    // A component of an unregistered type shows its C++ type name instead; with no registry entry
    // the loop below does not run, and it gets no state of its own.
    cj["type"] = t ? t->name : DemangledTypeName(typeid(*c).name());
    if (!c->enabled()) cj["enabled"] = false;
    // Climbs from the component's own type through its bases and stops at the first dumpState. A
    // derived type's function therefore replaces its base's, and has to write the base's keys
    // itself if they are wanted.
    for (const ComponentType* p = t; p; p = p->baseName.empty() ? nullptr : reg.Find(p->baseName))
      if (p->dumpState) {
        p->dumpState(*c, cj);
        break;
      }
    if (auto* f = dynamic_cast<const InputField*>(c.get());
        f && (secrets.count(f) || f->contentType == InputField::ContentType::Password)) {
      // Has to come after dumpState, which may have written the text. hasText still lets a reader
      // see whether the field was filled in.
      cj.erase("text");
      cj["password"] = true;
      cj["hasText"] = !f->text.empty();
    }
    comps.push_back(std::move(cj));
  }
  if (!comps.empty()) j["components"] = std::move(comps);
  json kids = json::array();
  for (auto& ch : o.children())
    if (!ch->IsDestroyed()) kids.push_back(DumpObject(*ch, secrets));
  if (!kids.empty()) j["children"] = std::move(kids);
  return j;
}

// The sounds playing now, with what the audio service tells of each.
json DumpAudio(const IAudioManager* audio) {
  json playing = json::array();
  if (auto* headless = dynamic_cast<const HeadlessAudioManager*>(audio))
    for (auto& s : headless->PlayingSounds())
      playing.push_back({{"event", s->event()}, {"volume", s->volume()}, {"pitch", s->pitch()}});
  return playing;
}

// Every video player and how its clip is doing: a clip that cannot be
// prepared shows here as "failed" with the reason.
json DumpVideos(SceneManager& scenes) {
  json out = json::array();
  for (VideoPlayer* v : scenes.FindComponents<VideoPlayer>(true)) {
    json j;
    j["player"] = v->gameObject().Path();
    j["clip"] = v->clip() ? json(v->clip()->name) : json(nullptr);
    j["state"] = v->StateName();
    j["time"] = v->time();
    j["length"] = v->length();
    j["frame"] = v->frame();
    j["frameCount"] = v->frameCount();
    if (std::string e = v->error(); !e.empty()) j["error"] = e;
    out.push_back(std::move(j));
  }
  return out;
}

// The tracker's mode (the option the manager's Set...Mode operations set).
json DumpTracking(const IArTracking* ar) {
  // Without a tracking service the entry is JSON null, not an object.
  if (!ar) return nullptr;
  // The raw number goes out beside the mode, so that an option shown as "other" can still be told
  // apart.
  int option = ar->TrackingOption();
  const char* mode = option == kTrackingNormal     ? "normal"
                     : option == kTrackingExtended ? "extended"
                     : option == kTrackingMulti    ? "multi"
                                                   : "other";
  return {{"trackingOption", option}, {"mode", mode}, {"cameraStarted", ar->CameraStarted()}};
}

// The device as the app sees it (what a script's device commands set).
json DumpDevice(Services& services) {
  // Each service is looked up on its own, and one that is absent just leaves its keys out.
  json d;
  if (auto* screen = services.Get<IScreen>()) {
    d["screen"] = {screen->width(), screen->height()};
    d["screenDpi"] = screen->dpi();
    d["sleepTimeout"] = screen->sleepTimeout();
  }
  // What the app asked the OS to open, and whether it quit.
  if (auto* app = dynamic_cast<HeadlessApplication*>(services.Get<IApplication>())) {
    d["openedUrls"] = app->openedUrls();
    d["quitRequested"] = app->quitRequested();
  }
  if (auto* android = dynamic_cast<HeadlessAndroidBridge*>(services.Get<IAndroidBridge>())) {
    json started = json::array();
    for (const AndroidIntent& i : android->startedActivities())
      started.push_back({{"action", i.action}, {"data", i.data}, {"categories", i.categories}, {"flags", i.flags}});
    d["startedActivities"] = std::move(started);
  }
  if (auto* android = dynamic_cast<HeadlessAndroidBridge*>(services.Get<IAndroidBridge>()))
    d["displayDpi"] = {android->metrics().xdpi, android->metrics().ydpi};
  if (auto* prefs = services.Get<Preferences>()) d["deviceDPI"] = prefs->GetInt(kDeviceDpiKey);
  if (auto* app = services.Get<IApplication>()) d["model"] = app->deviceModel();
  if (auto* input = services.Get<IInput>()) {
    d["gyroEnabled"] = input->gyroEnabled();
    // The headless input is asked for its attitude directly, any other for gyroAttitude. Either
    // way the rotation is written as Euler angles, like the objects' rotations.
    auto* headless = dynamic_cast<HeadlessInput*>(input);
    d["gyroAttitude"] = Vec(math::ToEuler(headless ? headless->attitude() : input->gyroAttitude()));
  }
  return d;
}
}  // namespace

json DumpState(Engine& engine) {
  SceneManager& scenes = engine.scenes();
  json out;
  out["scene"] = scenes.ActiveSceneName();
  auto& t = engine.time();
  out["time"] = t.time;
  out["frame"] = t.frameCount;
  // Filled before any object is dumped, because the walk can reach a password field before the
  // LoginManager that points to it. The raw pointers serve only during this call.
  Secrets secrets;
  for (LoginManager* m : scenes.FindComponents<LoginManager>(true))
    if (InputField* f = m->pwordIF.get()) secrets.insert(f);
  json roots = json::array();
  for (auto& r : scenes.active().roots())
    if (!r->IsDestroyed()) roots.push_back(DumpObject(*r, secrets));
  out["objects"] = std::move(roots);
  // The persistent scene's objects get their own key, left out when there are none, so they are
  // not mistaken for the active scene's.
  json kept = json::array();
  for (auto& r : scenes.persistent().roots())
    if (!r->IsDestroyed()) kept.push_back(DumpObject(*r, secrets));
  if (!kept.empty()) out["keptAcrossLoads"] = std::move(kept);
  out["audioPlaying"] = DumpAudio(engine.services().Get<IAudioManager>());
  out["videos"] = DumpVideos(scenes);
  out["StereoVRHelper.transitioning"] = StereoVRHelper::transitioning;
  out["ScreenFade.Instance"] = ScreenFade::Instance ? ScreenFade::Instance->gameObject().Path() : "";
  out["tracking"] = DumpTracking(engine.services().Get<IArTracking>());
  out["device"] = DumpDevice(engine.services());
  return out;
}

}  // namespace bookar
