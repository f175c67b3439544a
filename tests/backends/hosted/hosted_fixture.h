#pragma once
// The hosted service for these tests: one per test program, in process, on a
// loopback port, against the throwaway cluster that ctest starts
// (scripts/pg-test-cluster; its folder in BOOKAR_TEST_PG_DIR). Each test signs
// in as parents of its own, so the row policies keep the tests apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "backends/account_rules/account_rules.h"
#include "server/service.h"

namespace bookar::test {

// The service's clock, which tests move forward.
inline std::atomic<std::int64_t>& ServiceNow() {
  static std::atomic<std::int64_t> now{1'700'000'000};
  return now;
}

inline std::string PgDir() {
  const char* d = std::getenv("BOOKAR_TEST_PG_DIR");
  return d ? d : "";
}
inline std::string Conninfo(const std::string& user) {
  return "host=" + PgDir() + " dbname=bookar user=" + user;
}

inline server::ServiceSettings TestServiceSettings() {
  server::ServiceSettings s;
  s.conninfo = Conninfo("bookar_service");
  s.migrateConninfo = Conninfo("bookar_owner");
  s.passwordOpsLimit = 1;  // libsodium's minimum: fast under the sanitizers
  s.passwordMemLimit = 8192;
  s.sessionSeconds = 3600;
  s.clock = [] { return ServiceNow().load(); };
  return s;
}

class TestService {
 public:
  TestService() : service_(Emptied(TestServiceSettings())), http_(service_) {
    port_ = http_.Bind("127.0.0.1", 0);
    thread_ = std::thread([this] { http_.Listen(); });
  }
  ~TestService() {
    http_.Stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  server::AccountService& Service() { return service_; }

  // Each test program starts on empty tables, however often it runs on one cluster.
  static server::ServiceSettings Emptied(server::ServiceSettings s) {
    server::AccountService migrate(s);
    server::PgConnection owner(s.migrateConninfo);
    owner.Exec("TRUNCATE parents, sessions, sign_in_failures, documents, applied_requests CASCADE");
    return s;
  }

  // Started by the first test that needs it, stopped after the last one.
  static TestService& Get();

 private:
  server::AccountService service_;
  server::HttpService http_;
  int port_ = -1;
  std::thread thread_;
};

namespace detail {
inline std::unique_ptr<TestService>& Instance() {
  static std::unique_ptr<TestService> s;
  return s;
}
struct ServiceEnvironment : ::testing::Environment {
  void TearDown() override { Instance().reset(); }
};
inline ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);
}  // namespace detail

inline TestService& TestService::Get() {
  auto& s = detail::Instance();
  if (!s) s = std::make_unique<TestService>();
  return *s;
}

// A fresh address for each parent a test makes.
inline std::string NewEmail(const std::string& who = "parent") {
  return who + "-" + accounts::RandomHex(6) + "@example.com";
}

#define REQUIRE_CLUSTER()                                                                   \
  do {                                                                                      \
    if (::bookar::test::PgDir().empty()) {                                                  \
      GTEST_SKIP() << "BOOKAR_TEST_PG_DIR is not set";                                      \
    }                                                                                       \
  } while (0)

}  // namespace bookar::test
