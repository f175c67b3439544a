// What every run and validation of a book sets up: component types, services,
// media decoders and the modules' script commands.
#include "app/runner.h"
#include "platform/content/registry.h"

namespace bookar {

void RegisterAllComponents() {
  auto& registry = ComponentRegistry::Get();
  registry.Clear();
}

MediaProbe DefaultMediaProbe() { return {}; }

void InstallHeadlessServices(Engine& engine, const BookProject* project) {}


}  // namespace bookar
