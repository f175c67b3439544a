#pragma once
// Component types of the app shell that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterShellComponents(ComponentRegistry& registry);
// Puts the shell's class-wide fields back to their start values (a new run).
void ResetShellState();
}  // namespace bookar
