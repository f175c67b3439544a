/*
 * Deep-copies a scene object in two passes. CopyTree first creates the objects and components,
 * noting each original and its counterpart in the remap and each component pair in a list.
 * Instantiate then copies the fields pair by pair, turning handles through the remap. The passes
 * must stay apart: a handle may point to an object that the walk creates later, so the remap has
 * to be complete before a field is copied. The root takes the original's active state last.
 */
#include "platform/content/object_template.h"

#include <vector>

#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bookar {

namespace {

struct ComponentPair {
  const Component* from;
  Component* to;
  const ComponentType* type;
};

// `copyRoot` is skipped where it turns up: a copy put below its own original
// must not be copied into itself.
void CopyTree(const SceneObject& from, SceneObject& to, const SceneObject* copyRoot, ObjectRemap& remap,
              std::vector<ComponentPair>& pairs) {
  auto& registry = ComponentRegistry::Get();
  remap[&from] = &to;
  remap[&from.transform()] = &to.transform();
  to.SetTag(from.tag());
  to.SetLayer(from.layer());
  const Transform& ft = from.transform();
  to.transform().SetLocalPosition(ft.localPosition());
  to.transform().SetLocalRotation(ft.localRotation());
  to.transform().SetLocalScale(ft.localScale());
  for (auto& c : from.components()) {
    if (c->IsDestroyed()) continue;
    const ComponentType* type = registry.TypeOf(*c);
    // `add` is empty for a class that is abstract or has no default constructor. An unregistered
    // subclass arrives here as its deepest registered base, so its copy is of that base class.
    if (!type || !type->add) {
      Log::Warning(Cat("Instantiate: a ", DemangledTypeName(typeid(*c).name()), " on ", from.Path(),
                       " is not a component content can name; the copy has none"));
      continue;
    }
    Component& made = type->add(to);
    made.SetEnabled(c->enabled());
    remap[c.get()] = &made;
    pairs.push_back({c.get(), &made, type});
  }
  for (auto& child : from.children()) {
    if (child->IsDestroyed() || child.get() == copyRoot) continue;
    SceneObject& copy = to.CreateChild(child->name());
    copy.SetActive(child->activeSelf());
    CopyTree(*child, copy, copyRoot, remap, pairs);
  }
}

}  // namespace

SceneObject& Instantiate(const SceneObject& original, SceneObject* parent) {
  SceneObject& root = parent ? parent->CreateChild(original.name())
                             : Engine::Get().scenes().active().CreateObject(original.name());
  // Inactive while it is put together: no hook runs before its fields are set.
  root.SetActive(false);
  ObjectRemap remap;
  std::vector<ComponentPair> pairs;
  CopyTree(original, root, &root, remap, pairs);
  auto& registry = ComponentRegistry::Get();
  for (auto& p : pairs) {
    int guard = 0;
    // The type's own fields go first, then those of its bases, up to 32 levels. A property without
    // a getter has no `copy` and is passed over.
    for (const ComponentType* t = p.type; t && guard++ < 32; t = t->baseName.empty() ? nullptr : registry.Find(t->baseName))
      for (auto& f : t->fields)
        if (f.copy) f.copy(*p.from, *p.to, remap);
  }
  root.SetActive(original.activeSelf());
  return root;
}

}  // namespace bookar
