#pragma once
// The quads the star and its disk build their layers from. They carry no
// collider: a layer of light must never stop the gaze ray.
#include <memory>
#include <string>

#include "platform/scene_object.h"
#include "platform/services/material.h"

namespace bookar {

// A quad under `parent` at local position 0, with a renderer and no collider.
SceneObject& CreateEffectQuad(SceneObject& parent, const std::string& name = "Quad");
// Shadow casting off (and receiving as given), the shared material set.
void SetUpEffectRenderer(SceneObject& quad, const std::shared_ptr<Material>& material, bool receiveShadows);
// Destroys every child of `o` now.
void DestroyChildrenNow(SceneObject& o);

}  // namespace bookar
