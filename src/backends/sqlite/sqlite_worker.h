#pragma once
// The one thread that owns the SQLite connection. Requests run in the order
// they were made; each posts its completion to the main-thread queue.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/backend.h"
#include "platform/main_thread_queue.h"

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

class SqliteWorker {
 public:
  SqliteWorker(MainThreadQueue& queue, std::filesystem::path path, BackendOptions options);
  // Runs what is queued (acknowledged or not, nothing asked for is dropped),
  // then closes the file.
  ~SqliteWorker();

  // Any thread. `work` runs on the worker; `finish` gets its result on the
  // main thread. R is a TaskResult or TaskOutcome; a throw becomes a failure.
  template <typename R>
  void Run(std::function<R(Database&)> work, std::function<void(R)> finish) {
    Submit([this, work = std::move(work), finish = std::move(finish)](Database& db) mutable {
      std::optional<R> result;
      try {
        result.emplace(work(db));
      } catch (const std::exception& e) {
        result.emplace(R::Failure(e.what()));
      } catch (...) {
        result.emplace(R::Failure("unknown failure"));
      }
      // The handler moves into the posted task, so it is destroyed on the main thread.
      queue_.Post([finish = std::move(finish), r = std::move(*result)]() mutable {
        if (finish) finish(std::move(r));
      });
    });
  }
  // Work with no completion of its own.
  void Submit(std::function<void(Database&)> job);

  void WaitForIdle();
  std::string OpenError();  // waits for the open
  MainThreadQueue& Queue() { return queue_; }

 private:
  void Loop();

  MainThreadQueue& queue_;
  Database db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void(Database&)>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace bookar
