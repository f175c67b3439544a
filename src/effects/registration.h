#pragma once
// Component types of the motion and effect components that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterEffectComponents(ComponentRegistry& registry);
}  // namespace bookar
