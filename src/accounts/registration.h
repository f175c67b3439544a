#pragma once
// Component types of accounts and progress that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterAccountsComponents(ComponentRegistry& registry);
}  // namespace bookar
