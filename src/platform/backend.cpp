/*
 * Keeps one provider for the whole process in a function-local static, which is built on first use
 * and starts out empty.
 */
#include "platform/backend.h"

#include <utility>

namespace bookar {

namespace {
std::shared_ptr<BackendProvider>& Installed() {
  static std::shared_ptr<BackendProvider> provider;
  return provider;
}
}  // namespace

void SetBackendProvider(std::shared_ptr<BackendProvider> provider) { Installed() = std::move(provider); }
std::shared_ptr<BackendProvider> GetBackendProvider() { return Installed(); }

}  // namespace bookar
