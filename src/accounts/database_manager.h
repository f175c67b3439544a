#pragma once
// The connection to the backend: one named instance, "Secondary", made from
// the configured application id, API key and project id, and from it the
// authentication and document-database clients. Made once per run.
#include <memory>

#include "platform/auth_service.h"
#include "platform/document_store.h"

namespace bookar {

class DatabaseManager {
 public:
  static inline bool initialized = false;
  static inline std::shared_ptr<DocumentStore> db;
  static inline std::shared_ptr<AuthService> auth;

  // Idempotent. Without a usable backend the clients stay empty and the
  // reason is logged; sign-in and progress then fail as failed requests do.
  static void Initialize();

  // Closes the connection (it also closes with the engine it was made
  // under, whose main-thread queue receives its completions). A request
  // still queued is carried out.
  static void Shutdown();
};

}  // namespace bookar
