#pragma once
// A thin layer over libpq: statements with bound text parameters only (SQL is
// always fixed text), results that free themselves, and a small pool of
// connections shared by the request threads.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace bookar::server {

struct PgError : std::runtime_error {
  PgError(const std::string& what, std::string state = {}) : std::runtime_error(what), sqlState(std::move(state)) {}
  std::string sqlState;  // e.g. "23505" for a unique violation; empty when the connection failed
};

using PgParam = std::optional<std::string>;  // nullopt is SQL NULL

class PgResult {
 public:
  explicit PgResult(pg_result* r) : r_(r) {}
  PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgResult(const PgResult&) = delete;
  ~PgResult();
  int Rows() const;
  bool IsNull(int row, int col) const;
  std::string Text(int row, int col) const;
  std::int64_t Int(int row, int col) const;
  // Rows changed by an INSERT, UPDATE or DELETE.
  std::int64_t Affected() const;

 private:
  pg_result* r_;
};

class PgConnection {
 public:
  // The connection string is never logged: it may hold a password.
  explicit PgConnection(const std::string& conninfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PgResult Exec(const char* sql, const std::vector<PgParam>& params = {});
  // Several statements without parameters (the schema steps).
  void ExecScript(const char* sql);
  std::string EscapeIdentifier(const std::string& name);
  bool Broken() const;

  // BEGIN ... COMMIT; rolled back unless committed.
  class Transaction {
   public:
    explicit Transaction(PgConnection& c) : c_(c) { c_.Exec("BEGIN"); }
    ~Transaction();
    void Commit() {
      c_.Exec("COMMIT");
      open_ = false;
    }

   private:
    PgConnection& c_;
    bool open_ = true;
  };

 private:
  pg_conn* c_ = nullptr;
};

class PgPool {
 public:
  PgPool(std::string conninfo, int size);
  ~PgPool();

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
    Lease(Lease&& o) noexcept : pool_(o.pool_), c_(std::move(o.c_)) {}
    ~Lease();
    PgConnection& operator*() { return *c_; }
    PgConnection* operator->() { return c_.get(); }

   private:
    PgPool& pool_;
    std::unique_ptr<PgConnection> c_;
  };
  // Waits for a free connection; one found broken is made again.
  Lease Acquire();

 private:
  void Return(std::unique_ptr<PgConnection> c);
  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  int open_ = 0;
  int size_;
};

}  // namespace bookar::server
