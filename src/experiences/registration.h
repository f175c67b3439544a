#pragma once
// Component types of the page experiences that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterExperienceComponents(ComponentRegistry& registry);
}  // namespace bookar
