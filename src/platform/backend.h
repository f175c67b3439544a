#pragma once
// How system code reaches the backend without knowing which one runs: the
// runner installs a provider (the embedded store by default), and the backend
// connection asks it for the configured values and for a named instance.
#include <memory>
#include <string>

#include "platform/auth_service.h"
#include "platform/document_store.h"

namespace bookar {

// The three values a backend instance is made from; read from settings,
// never built into the code.
struct BackendOptions {
  std::string applicationId;
  std::string apiKey;
  std::string projectId;
};

struct BackendClients {
  std::shared_ptr<DocumentStore> db;
  std::shared_ptr<AuthService> auth;
  std::string error;  // why there are no clients
  explicit operator bool() const { return db && auth; }
};

class BackendProvider {
 public:
  virtual ~BackendProvider() = default;
  // The configured values; a missing setting fails with a text naming it.
  virtual TaskResult<BackendOptions> ConfiguredOptions() = 0;
  // A backend instance. A store that cannot be opened still yields clients:
  // their requests fail with the reason.
  virtual BackendClients Create(const std::string& instanceName, const BackendOptions& options) = 0;
};

// Main thread. The provider stays installed until replaced (nullptr removes it).
void SetBackendProvider(std::shared_ptr<BackendProvider> provider);
std::shared_ptr<BackendProvider> GetBackendProvider();

}  // namespace bookar
