/*
 * Opens and checks the account file, wraps SQLite statements and transactions, and runs requests
 * on a single worker thread. SqliteWorker posts the open as its first job, so later jobs find
 * either a checked database or the reason it cannot be used. A job gets the Database, starts a
 * transaction and takes statements from Prepare, which keeps them compiled for reuse. Failures
 * inside travel as SqliteError; Open turns them into a stored text, and Submit logs what a job
 * lets escape.
 */
#include "backends/sqlite/sqlite_worker.h"

#include <sqlite3.h>
#include <sodium.h>

#include "platform/log.h"

namespace bookar {

namespace {
// "bkAR" in the file header: marks the file as ours.
constexpr int kApplicationId = 0x626b4152;
// Written to user_version when the file is created. OpenChecked refuses a file with a higher
// number, such as 2 against 1.
constexpr int kSchemaVersion = 1;

// Run as a whole inside the creating transaction. Without rowids the rows lie in primary key
// order, so the fields of one document sit together, and the index on values carries doc_id as
// part of that key. The value column is declared BLOB, which makes SQLite keep each value's
// storage class unconverted; DecodeField depends on that.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE documents(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  PRIMARY KEY(collection, id)) WITHOUT ROWID;
CREATE TABLE fields(
  collection TEXT NOT NULL,
  doc_id TEXT NOT NULL,
  name TEXT NOT NULL,
  type INTEGER NOT NULL,
  value BLOB,
  PRIMARY KEY(collection, doc_id, name)) WITHOUT ROWID;
CREATE INDEX fields_by_value ON fields(collection, name, value, type);  -- covering: equality queries never touch the table
CREATE TABLE users(
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE sessions(
  token_hash BLOB PRIMARY KEY,
  user_id TEXT NOT NULL,
  created_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE sign_in_failures(
  email TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last_at INTEGER NOT NULL) WITHOUT ROWID;
)sql";

// An unkeyed BLAKE2b hash of 32 raw bytes. The file keeps this in place of the API key and can
// still tell whether a given key is the same one.
std::string KeyDigest(const std::string& key) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     nullptr, 0);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}
}  // namespace

// ---- Statement ----

Statement::~Statement() {
  // The compiled statement stays in the cache, so it must go back clean. An unfinished SELECT
  // would otherwise stay active, and a parameter the next user forgot to bind would still hold the
  // old value.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before Step.
  // The length is passed along, so zero bytes inside the text are kept. A view with a null data
  // pointer would bind NULL; an empty std::string binds an empty text.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

// True means a row is ready to read, false that the statement has finished. Anything else throws,
// including a lock that was still held when the busy timeout ran out.
bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqliteError(sqlite3_errmsg(db_));
}

int Statement::ColumnType(int col) const { return sqlite3_column_type(stmt_, col); }
std::int64_t Statement::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::Real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::Text(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The pointer is fetched first because sqlite3_column_text may convert the value, and the byte
  // count must be that of the converted text. NULL comes back as an empty string, so callers that
  // must tell them apart ask ColumnType.
  return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
}
std::string Statement::Blob(int col) const {
  auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
}

// ---- Database ----

Database::Database(std::filesystem::path path, BackendOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

Database::~Database() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close(db_);
}

// Compiles each SQL text once and hands out the cached statement afterwards. Two live Statement
// objects for the same text would share one cursor and its bindings, so the first must be
// destroyed before the text is prepared again.
Statement Database::Prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      throw SqliteError(sqlite3_errmsg(db_));
    it = cache_.emplace(sql, stmt).first;
  }
  return Statement(db_, it->second);
}

void Database::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    // Copied before sqlite3_free releases the buffer.
    std::string text = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    throw SqliteError(text);
  }
}

// IMMEDIATE takes the write lock at once, so waiting for another process happens here and not
// halfway through the writes. SQLite does not nest BEGIN, so one transaction must end before the
// next starts.
Database::WriteTransaction::WriteTransaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
Database::WriteTransaction::~WriteTransaction() {
  // Reached with open_ still set when an exception skipped Commit or COMMIT itself failed. It
  // calls SQLite directly because Exec can throw, which a destructor must not do.
  if (open_) sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
void Database::WriteTransaction::Commit() {
  db_.Exec("COMMIT");
  // Cleared after COMMIT has succeeded; if Exec throws, the destructor still rolls back.
  open_ = false;
}

// A plain BEGIN takes no lock yet; the snapshot is fixed by the first SELECT and holds until the
// destructor ends the transaction.
Database::ReadTransaction::ReadTransaction(Database& db) : db_(db) { db_.Exec("BEGIN"); }
Database::ReadTransaction::~ReadTransaction() {
  sqlite3_exec(db_.db_, "COMMIT", nullptr, nullptr, nullptr);
}

// Lets no standard exception out: the reason is kept in error_, with the path in front, and
// requests return it when Ok() is false.
void Database::Open() {
  try {
    OpenChecked();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  if (!error_.empty()) {
    error_ = "Cannot open the account store " + path_.string() + ": " + error_;
    Log::Error(error_);
  }
}

// Nothing is written to a file before it is known to be ours (or empty), so a
// foreign or damaged file is left exactly as it was.
void Database::OpenChecked() {
  // Must come first, as KeyDigest and sodium_memcmp are used further down.
  if (sodium_init() < 0) throw SqliteError("the crypto library failed to start");
  std::error_code ec;
  // A folder made here holds password hashes and session digests: owner only.
  if (!path_.parent_path().empty() && std::filesystem::create_directories(path_.parent_path(), ec))
    std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  // NOMUTEX drops SQLite's own locking of the connection, which is allowed because the jobs using
  // it run one after another on the worker.
  int rc = sqlite3_open_v2(path_.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    // A failed open can still hand back a handle. It is closed after its message has been copied
    // and then set to null, so the destructor does not close it twice.
    db_ = nullptr;
    throw SqliteError(why);
  }
  sqlite3_extended_result_codes(db_, 1);
  // The parent portal may write the same file at the same time.
  sqlite3_busy_timeout(db_, 5000);

  {
    auto check = Prepare("PRAGMA quick_check");
    if (!check.Step()) throw SqliteError("the integrity check returned nothing");
    std::string verdict = check.Text(0);
    if (verdict != "ok") throw SqliteError("the file is damaged (" + verdict + ")");
  }
  // Reads the three numbers that tell a new file from ours and from a foreign one. It is used
  // twice, before anything is written and again under the write lock.
  auto readHeader = [&](std::int64_t& appId, std::int64_t& version, std::int64_t& objects) {
    auto a = Prepare("PRAGMA application_id");
    a.Step();
    appId = a.Int(0);
    auto v = Prepare("PRAGMA user_version");
    v.Step();
    version = v.Int(0);
    auto n = Prepare("SELECT count(*) FROM sqlite_master");
    n.Step();
    objects = n.Int(0);
  };
  std::int64_t appId = 0, version = 0, objects = 0;
  readHeader(appId, version, objects);
  // A new file has application id 0 and no objects. Id 0 with 3 tables belongs to some other
  // program and is refused, as is any other id.
  if (!(appId == kApplicationId || (appId == 0 && objects == 0)))
    throw SqliteError("the file is a database of another program");
  if (appId == kApplicationId && version > kSchemaVersion)
    throw SqliteError("the file was made by a newer version (schema " + std::to_string(version) + ")");

  {
    auto mode = Prepare("PRAGMA journal_mode=WAL");
    mode.Step();
    if (mode.Text(0) != "wal") throw SqliteError("write-ahead logging is not available");
  }
  // FULL: a commit returns only after the log is synced, so an acknowledged
  // write survives a killed process or a power cut.
  Exec("PRAGMA synchronous=FULL");

  {
    WriteTransaction tx(*this);
    readHeader(appId, version, objects);  // another process may have created it meanwhile
    // If two processes start on the same empty file, the second waits for the lock, then reads our
    // id here and skips the creation. Schema, meta rows and both header numbers are committed
    // together, so an interrupted creation leaves the file empty and the next open starts over.
    if (appId == 0 && objects == 0) {
      Exec(kSchema);
      auto put = [&](const char* key, std::string_view value, bool blob) {
        auto s = Prepare("INSERT INTO meta(key, value) VALUES(?1, ?2)");
        s.Bind(1, std::string_view(key));
        if (blob) s.BindBlob(2, value.data(), value.size()); else s.Bind(2, value);
        s.Run();
      };
      put("application_id", options_.applicationId, false);
      put("project_id", options_.projectId, false);
      put("api_key_digest", KeyDigest(options_.apiKey), true);
      Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
      Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    } else if (appId != kApplicationId) {
      throw SqliteError("the file is a database of another program");
    }
    tx.Commit();
  }

  // Reads an entry in the class it was stored in: the digest as raw bytes, the two ids as text. A
  // missing entry is an error, not an empty value.
  auto meta = [&](const char* key) {
    auto s = Prepare("SELECT value FROM meta WHERE key = ?1");
    s.Bind(1, std::string_view(key));
    if (!s.Step()) throw SqliteError(std::string("the store lacks its ") + key);
    return s.ColumnType(0) == SQLITE_BLOB ? s.Blob(0) : s.Text(0);
  };
  if (std::string a = meta("application_id"); a != options_.applicationId)
    throw SqliteError("the store belongs to application \"" + a + "\", not \"" +
                      options_.applicationId + "\"");
  if (std::string p = meta("project_id"); p != options_.projectId)
    throw SqliteError("the store belongs to project \"" + p + "\", not \"" + options_.projectId + "\"");
  std::string stored = meta("api_key_digest");
  std::string given = KeyDigest(options_.apiKey);
  // sodium_memcmp compares a fixed number of bytes, so the sizes must be known to be equal first.
  if (stored.size() != given.size() || sodium_memcmp(stored.data(), given.data(), given.size()) != 0)
    throw SqliteError("the API key does not match the store's");
}

// ---- SqliteWorker ----

SqliteWorker::SqliteWorker(MainThreadQueue& queue, std::filesystem::path path, BackendOptions options)
    : queue_(queue), db_(std::move(path), std::move(options)), worker_(Worker::StopRule::Drain, &queue) {
  // Posted from the constructor, before anyone can hold the worker, so it precedes every request.
  Submit([](Database& db) { db.Open(); });
}

// Jobs never own the store's worker (handlers move to the main thread before a
// job ends), so this never runs on the worker thread itself.
SqliteWorker::~SqliteWorker() { worker_.Stop(); }

// The job uses the raw this pointer, which is why the destructor stops worker_ before db_ is
// destroyed. Exceptions end here in the log, so one failing job does not take the later ones with
// it.
void SqliteWorker::Submit(std::function<void(Database&)> job) {
  worker_.Post([this, job = std::move(job)](bool cancelled) {
    // Draining, the store only discards what is posted after it closed; such
    // a job has no completion to report.
    if (cancelled) return;
    try {
      job(db_);
    } catch (const std::exception& e) {
      Log::Error(std::string("Account store worker: ") + e.what());
    } catch (...) {
      Log::Error("Account store worker: unknown failure");
    }
  });
}

void SqliteWorker::WaitForIdle() { worker_.WaitIdle(); }

// Waiting first also keeps this thread from reading the error text while the worker is still
// writing it.
std::string SqliteWorker::OpenError() {
  WaitForIdle();  // the open is the first job
  return db_.Error();
}

}  // namespace bookar
