#pragma once
// Component types of the app shell that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterShellComponents(ComponentRegistry& registry);
}  // namespace bookar
