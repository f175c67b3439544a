#pragma once
// The hosted accounts service: sign-in and the documents of the parents'
// families in PostgreSQL, behind HTTP/JSON (docs/hosted.md). It keeps no state
// of its own between requests, so several can run against one database.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/pg.h"

namespace httplib {
class Server;
}

namespace bookar::server {

struct ServiceSettings {
  std::string conninfo;         // the service's own role: not the owner, no BYPASSRLS
  std::string migrateConninfo;  // the schema owner's, to apply migrations at start; may be empty
  int poolSize = 8;
  unsigned long long passwordOpsLimit;  // argon2id cost of new hashes
  std::size_t passwordMemLimit;
  std::int64_t sessionSeconds = 30 * 24 * 3600;
  std::function<std::int64_t()> clock;  // seconds; the system clock when empty
  std::filesystem::path portalDir;      // the parent portal's files; empty: none served
  ServiceSettings();
};

// An answer: HTTP status and JSON body ({"error": TEXT} on failure).
struct Reply {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
};

class AccountService {
 public:
  // Connects, applies the migrations if given the owner's connection, and
  // checks that the service's role is held by the row policies; throws with
  // the reason otherwise.
  explicit AccountService(ServiceSettings settings);

  Reply CreateAccount(const nlohmann::json& request);
  Reply SignIn(const nlohmann::json& request);
  // `token` from the Authorization header; empty when there is none.
  Reply CurrentSession(const std::string& token);
  Reply Get(const std::string& token, const nlohmann::json& request);
  Reply Query(const std::string& token, const nlohmann::json& request);
  Reply Write(const std::string& token, const nlohmann::json& request);

  const ServiceSettings& Settings() const { return settings_; }

 private:
  std::int64_t Now() const;
  ServiceSettings settings_;
  std::unique_ptr<PgPool> pool_;
};

// The HTTP front: routes, JSON bodies, the portal's files.
class HttpService {
 public:
  // TLS when both files are given.
  HttpService(AccountService& service, const std::string& tlsCert = {}, const std::string& tlsKey = {});
  ~HttpService();
  // Binds; port 0 takes a free one. Returns the port, or -1.
  int Bind(const std::string& host, int port);
  void Listen();  // until Stop()
  void Stop();

 private:
  AccountService& service_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace bookar::server
