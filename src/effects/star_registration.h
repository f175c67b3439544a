#pragma once
// Component types of the star renderer that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterStarComponents(ComponentRegistry& registry);
}  // namespace bookar
