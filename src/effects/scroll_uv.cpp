#include "effects/scroll_uv.h"

#include "platform/engine.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"

namespace bookar {

void ScrollUV::OnUpdate() {
  Renderer* r = GetComponent<Renderer>();
  if (!r || !r->sharedMaterial()) return;
  const auto& m = r->material();  // the renderer's own instance: other users of the material keep still
  float dt = static_cast<float>(Engine::Get().time().deltaTime);
  // Not wrapped: the texture repeats.
  m->SetMainTextureOffset(m->mainTextureOffset() + direction * speed * dt);
}

}  // namespace bookar
