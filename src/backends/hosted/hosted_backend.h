#pragma once
// The runtime as a client of the hosted account service (`bookar serve`,
// docs/hosted.md): the same document store and authentication service as the
// embedded backend, over HTTP/JSON. One worker thread does the network work
// in request order; every handler is posted to the main-thread queue.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth_service.h"
#include "platform/backend.h"
#include "platform/document_store.h"
#include "platform/main_thread_queue.h"

namespace bookar {

struct HostedSettings {
  std::string serviceUrl;             // "https://host[:port]" (or http:// on loopback and in tests)
  std::filesystem::path sessionFile;  // the remembered sign-in (owner-only)
  int timeoutSeconds = 10;            // per attempt, for connecting and for each read or write
  int attempts = 2;                   // a request that met a network failure is sent again once
};

class HostedConnection;

class HostedAuthService final : public AuthService {
 public:
  explicit HostedAuthService(std::shared_ptr<HostedConnection> connection);
  // Waits, the first time only, until the remembered sign-in has been checked
  // with the service (the worker's first request; bounded by the time-out).
  std::optional<AuthUser> CurrentUser() override;
  void SignInWithEmailAndPassword(std::string email, std::string password, AuthHandler done) override;
  void CreateUserWithEmailAndPassword(std::string email, std::string password, AuthHandler done) override;

 private:
  std::shared_ptr<HostedConnection> connection_;
};

struct HostedBackend {
  std::shared_ptr<DocumentStore> store;
  std::shared_ptr<HostedAuthService> auth;
  std::shared_ptr<HostedConnection> connection;
  // Blocks until every request made so far has posted its completion.
  void WaitForIdle() const;
};

HostedBackend OpenHostedBackend(const HostedSettings& settings, MainThreadQueue& queue);

// The text of a failure to reach the service.
std::string ServiceUnreachableText(const std::string& url, const std::string& why);

class HostedBackendProvider final : public BackendProvider {
 public:
  HostedBackendProvider(MainThreadQueue& queue, HostedSettings settings, BackendOptions options);
  TaskResult<BackendOptions> ConfiguredOptions() override;
  BackendClients Create(const std::string& instanceName, const BackendOptions& options) override;
  void WaitForIdle();

 private:
  MainThreadQueue& queue_;
  HostedSettings settings_;
  BackendOptions options_;
  std::vector<std::weak_ptr<HostedConnection>> connections_;
};

}  // namespace bookar
