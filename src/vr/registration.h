#pragma once
// Component types of the viewing setting, the stereo rigs and head tracking
// that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterVrComponents(ComponentRegistry& registry);
}  // namespace bookar
