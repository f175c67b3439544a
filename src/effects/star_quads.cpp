/*
 * Makes and clears the quad children that effects draw on: one call creates the child with its
 * mesh, another sets up its renderer.
 */
#include "effects/star_quads.h"

#include <vector>

#include "platform/services/rendering.h"

namespace bookar {

SceneObject& CreateEffectQuad(SceneObject& parent, const std::string& name) {
  SceneObject& quad = parent.CreateChild(name);
  quad.AddComponent<Renderer>().mesh = "Quad";
  return quad;
}

void SetUpEffectRenderer(SceneObject& quad, const std::shared_ptr<Material>& material, bool receiveShadows) {
  if (auto* r = quad.GetComponent<Renderer>()) {
    r->castShadows = false;
    r->receiveShadows = receiveShadows;
    r->SetSharedMaterial(material);
  }
}

void DestroyChildrenNow(SceneObject& o) {
  // Collected first, because destroying a child at once changes the list being walked.
  std::vector<Ref<SceneObject>> children;
  for (auto& c : o.children()) children.emplace_back(c.get());
  for (auto& c : children)
    if (SceneObject* child = c.get()) DestroyImmediate(child);
}

}  // namespace bookar
