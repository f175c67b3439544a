#include "accounts/database_manager.h"

#include <cstdint>

#include "accounts/parent_data.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services.h"

namespace bookar {

namespace {

std::uint64_t connectionNumber = 0;

// Lives in the services of the engine the connection was made under: the
// store posts to that engine's queue, so it must close before the queue goes.
struct BackendConnectionLifetime {
  std::uint64_t number = 0;
  ~BackendConnectionLifetime() {
    if (number == connectionNumber) DatabaseManager::Shutdown();
  }
};

}  // namespace

void DatabaseManager::Initialize() {
  if (initialized) return;
  initialized = true;
  std::shared_ptr<BackendProvider> provider = GetBackendProvider();
  if (!provider) {
    Log::Error("No backend is installed: sign-in and progress are not available.");
    return;
  }
  TaskResult<BackendOptions> options = provider->ConfiguredOptions();
  if (!options.IsSucceeded()) {
    Log::Error(options.ErrorText());
    return;
  }
  BackendClients clients = provider->Create("Secondary", options.Value());
  if (!clients) {
    Log::Error(clients.error.empty() ? "The backend could not be reached." : clients.error);
    return;
  }
  db = std::move(clients.db);
  auth = std::move(clients.auth);
  if (Engine* e = Engine::Current()) {
    auto lifetime = std::make_shared<BackendConnectionLifetime>();
    lifetime->number = ++connectionNumber;
    e->services().Set(lifetime);
  }
}

void DatabaseManager::Shutdown() {
  ++connectionNumber;
  initialized = false;
  // The copies too: the last owner closes the store.
  ParentData::db.reset();
  ParentData::auth.reset();
  db.reset();
  auth.reset();
}

}  // namespace bookar
