/*
 * Wraps libpq calls so that failures become PgError and handles are freed by destructors. A
 * statement's raw result goes into a PgResult before Check looks at it, so a throw still frees it.
 * PgPool hands out connections as Leases; a Lease gives its connection back when destroyed, and
 * Return keeps it or drops it if broken. The pool's mutex guards the idle list and the count of
 * open connections.
 */
#include "server/pg.h"

#include <libpq-fe.h>

namespace bookar::server {

PgResult::~PgResult() {
  if (r_) PQclear(r_);
}
int PgResult::Rows() const { return PQntuples(r_); }
bool PgResult::IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
// SQL NULL comes back as an empty string here; ask IsNull to tell the two apart.
std::string PgResult::Text(int row, int col) const {
  return std::string(PQgetvalue(r_, row, col), std::size_t(PQgetlength(r_, row, col)));
}
// Throws a standard exception, not PgError, when the text is no number, as for a NULL column.
std::int64_t PgResult::Int(int row, int col) const { return std::stoll(Text(row, col)); }
std::int64_t PgResult::Affected() const {
  const char* n = PQcmdTuples(r_);
  return n && *n ? std::stoll(n) : 0;
}

PgConnection::PgConnection(const std::string& conninfo) {
  c_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(c_) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the message. A failed connect still returns a handle,
    // and no destructor runs after a throwing constructor, so it is freed here.
    std::string e = PQerrorMessage(c_);
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    PQfinish(c_);
    c_ = nullptr;
    throw PgError("cannot connect to the database: " + e);
  }
  // Messages of the server go to our error texts, not to stderr.
  PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
  if (c_) PQfinish(c_);
}

// Reads libpq's last known state without asking the server, so a link lost while idle shows up
// only after a command fails.
bool PgConnection::Broken() const { return !c_ || PQstatus(c_) != CONNECTION_OK; }

namespace {
void Check(pg_conn* c, pg_result* raw) {
  ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
  std::string state, message;
  if (raw) {
    if (const char* s = PQresultErrorField(raw, PG_DIAG_SQLSTATE)) state = s;
    if (const char* m = PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY)) message = m;
  }
  // Without a result there are no error fields; the connection's own message is used and the state
  // stays empty.
  if (message.empty()) message = PQerrorMessage(c);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw PgError("database error: " + message, state);
}
}  // namespace

void PgConnection::ExecScript(const char* sql) {
  pg_result* raw = PQexec(c_, sql);
  PgResult r(raw);
  Check(c_, raw);
}

PgResult PgConnection::Exec(const char* sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const auto& p : params) {
    values.push_back(p ? p->data() : nullptr);
    lengths.push_back(p ? int(p->size()) : 0);
  }
  // Null types let the server infer them, hence casts such as $2::bigint in the SQL; the last 0
  // asks for text results, which Text and Int read.
  pg_result* raw = PQexecParams(c_, sql, int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0);
  PgResult r(raw);  // owns it from here, whatever happens
  Check(c_, raw);
  return r;
}

std::string PgConnection::EscapeIdentifier(const std::string& name) {
  char* e = PQescapeIdentifier(c_, name.data(), name.size());
  if (!e) throw PgError(PQerrorMessage(c_));
  std::string out = e;
  PQfreemem(e);
  return out;
}

PgConnection::Transaction::~Transaction() {
  if (open_) {
    try {
      c_.Exec("ROLLBACK");
    } catch (...) {
      // The connection is broken; the pool makes a new one.
    }
  }
}

PgPool::PgPool(std::string conninfo, int size) : conninfo_(std::move(conninfo)), size_(size < 1 ? 1 : size) {
  // One connection at once, so a bad connection string fails at start.
  idle_.push_back(std::make_unique<PgConnection>(conninfo_));
  open_ = 1;
}

PgPool::~PgPool() = default;

PgPool::Lease PgPool::Acquire() {
  std::unique_lock lock(mutex_);
  // open_ counts idle and leased connections and those still being made.
  free_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    if (!c->Broken()) return Lease(*this, std::move(c));
    --open_;
  }
  // The slot is taken before unlocking, so a slow connect blocks nobody and the pool cannot exceed
  // size_.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConnection>(conninfo_));
  } catch (...) {
    // Gives the slot back and wakes a waiter, who would otherwise wait for a connection that was
    // never made.
    lock.lock();
    --open_;
    free_.notify_one();
    throw;
  }
}

void PgPool::Return(std::unique_ptr<PgConnection> c) {
  std::lock_guard lock(mutex_);
  if (c && !c->Broken()) {
    idle_.push_back(std::move(c));
  } else {
    --open_;
  }
  free_.notify_one();
}

PgPool::Lease::~Lease() {
  if (c_) pool_.Return(std::move(c_));
}

}  // namespace bookar::server
