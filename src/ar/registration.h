#pragma once
// Component types of the AR scene that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterArComponents(ComponentRegistry& registry);
}  // namespace bookar
