#include "app/state_dump.h"

#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/scene.h"

namespace bookar {

using nlohmann::json;

namespace {
json Vec(const Vector3& v) { return {v.x, v.y, v.z}; }

json DumpObject(SceneObject& o) {
  json j;
  j["path"] = o.Path();
  j["active"] = o.activeInHierarchy();
  if (o.activeSelf() != o.activeInHierarchy()) j["activeSelf"] = o.activeSelf();
  j["position"] = Vec(o.transform().position());
  j["rotation"] = Vec(o.transform().eulerAngles());
  j["scale"] = Vec(o.transform().localScale());
  json comps = json::array();
  auto& reg = ComponentRegistry::Get();
  for (auto& c : o.components()) {
    if (c->IsDestroyed()) continue;
    const ComponentType* t = reg.TypeOf(*c);
    json cj;
    cj["type"] = t ? t->name : DemangledTypeName(typeid(*c).name());
    if (!c->enabled()) cj["enabled"] = false;
    for (const ComponentType* p = t; p; p = p->baseName.empty() ? nullptr : reg.Find(p->baseName))
      if (p->dumpState) {
        p->dumpState(*c, cj);
        break;
      }
    comps.push_back(std::move(cj));
  }
  if (!comps.empty()) j["components"] = std::move(comps);
  json kids = json::array();
  for (auto& ch : o.children())
    if (!ch->IsDestroyed()) kids.push_back(DumpObject(*ch));
  if (!kids.empty()) j["children"] = std::move(kids);
  return j;
}
}  // namespace

json DumpState(SceneManager& scenes) {
  json out;
  out["scene"] = scenes.ActiveSceneName();
  auto& t = Engine::Get().time();
  out["time"] = t.time;
  out["frame"] = t.frameCount;
  json roots = json::array();
  for (auto& r : scenes.active().roots())
    if (!r->IsDestroyed()) roots.push_back(DumpObject(*r));
  out["objects"] = std::move(roots);
  json kept = json::array();
  for (auto& r : scenes.persistent().roots())
    if (!r->IsDestroyed()) kept.push_back(DumpObject(*r));
  if (!kept.empty()) out["keptAcrossLoads"] = std::move(kept);
  return out;
}

}  // namespace bookar
