#pragma once
// Component types of the viewing setting, the stereo rigs and head tracking
// that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterVrComponents(ComponentRegistry& registry);
// The class-wide state of this folder back to its start values (the
// hand-held setting, no hand-over, no sphere correction): a new run.
void ResetVrState();
}  // namespace bookar
