#pragma once
// Component types of the photo booth and the camera components that content may name.
namespace bookar {
class ComponentRegistry;
void RegisterCaptureComponents(ComponentRegistry& registry);
}  // namespace bookar
