#pragma once
// The one thread that owns the SQLite connection. Requests run in the order
// they were made; each posts its completion to the main-thread queue.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/backend.h"
#include "platform/main_thread_queue.h"
#include "platform/worker.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bookar {

struct SqliteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A prepared statement taken from the connection's cache; reset when done.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, const void* data, std::size_t size);
  Statement& BindNull(int index);

  bool Step();  // true while there is a row; throws SqliteError on failure
  void Run() { while (Step()) {} }

  int ColumnType(int col) const;  // SQLITE_INTEGER, ...
  std::int64_t Int(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;
  std::string Blob(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  Database(std::filesystem::path path, BackendOptions options);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Worker thread. Checks, and on first use creates, the file.
  void Open();
  bool Ok() const { return db_ != nullptr && error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }

  Statement Prepare(const char* sql);  // cached by the text's address
  void Exec(const char* sql);

  // BEGIN IMMEDIATE ... COMMIT; rolled back unless committed.
  class WriteTransaction {
   public:
    explicit WriteTransaction(Database& db);
    ~WriteTransaction();
    void Commit();

   private:
    Database& db_;
    bool open_ = true;
  };
  // A consistent view across several reads.
  class ReadTransaction {
   public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();

   private:
    Database& db_;
  };

 private:
  void OpenChecked();
  std::filesystem::path path_;
  BackendOptions options_;
  sqlite3* db_ = nullptr;
  std::string error_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// The store's worker: owns the connection, opens the file as its first job.
// Stop rule Drain: what is queued when the store closes is carried out, so
// an acknowledged-or-not write is never dropped.
class SqliteWorker {
 public:
  SqliteWorker(MainThreadQueue& queue, std::filesystem::path path, BackendOptions options);
  // Runs what is queued, then closes the file.
  ~SqliteWorker();

  // Any thread. `work` runs on the worker; `finish` gets its result on the
  // main thread. R is a TaskResult or TaskOutcome; a throw becomes a failure.
  // Work and Finish are taken as they come (no std::function of their own),
  // so a request costs the main thread as few allocations as it can.
  template <typename R, typename Work, typename Finish>
  void Run(Work work, Finish finish) {
    worker_.Run<R>([this, work = std::move(work)]() mutable -> R { return work(db_); }, std::move(finish));
  }
  // Work with no completion of its own.
  void Submit(std::function<void(Database&)> job);

  void WaitForIdle();
  std::string OpenError();  // waits for the open
  MainThreadQueue& Queue() { return queue_; }

 private:
  MainThreadQueue& queue_;
  Database db_;
  Worker worker_;  // last: stops (draining) before the connection closes
};

}  // namespace bookar
