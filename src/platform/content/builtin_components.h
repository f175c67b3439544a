#pragma once
// The engine's own component types (UI, media, physics, rendering) that
// content may name, and the hook that lets timeline event clips call
// registered operations.
#include <memory>

namespace bookar {
class ComponentRegistry;
class Engine;
class RenderTexture;
struct RenderTextureAsset;
// The one runtime render texture of a catalogue entry in that engine (null
// for none); with no engine, a texture of its own.
std::shared_ptr<RenderTexture> SharedRenderTexture(const std::shared_ptr<const RenderTextureAsset>& asset,
                                                   Engine* engine);
void RegisterEngineComponents(ComponentRegistry& registry);
// Timeline event clips call the named operation of a component on the
// track's bound object through the registry, in that engine.
void InstallTimelineEventResolver(Engine& engine);
}  // namespace bookar
