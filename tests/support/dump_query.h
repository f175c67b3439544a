#pragma once
// Looks things up in the runner's state dump (docs/runner.md).
#include <string>

#include <nlohmann/json.hpp>

namespace bookar::testing {

// The dumped object at `path`, searched through the children; null if none.
inline const nlohmann::json* FindDumped(const nlohmann::json& objects, const std::string& path) {
  for (const nlohmann::json& o : objects) {
    if (o["path"] == path) return &o;
    if (o.contains("children"))
      if (const nlohmann::json* c = FindDumped(o["children"], path)) return c;
  }
  return nullptr;
}

// The first dumped component of `type` on the object at `path`; null if none.
inline const nlohmann::json* DumpedComponent(const nlohmann::json& dump, const std::string& path,
                                             const std::string& type) {
  const nlohmann::json* o = FindDumped(dump["objects"], path);
  if (!o || !o->contains("components")) return nullptr;
  for (const nlohmann::json& c : (*o)["components"])
    if (c["type"] == type) return &c;
  return nullptr;
}

}  // namespace bookar::testing
