// The schema, as numbered steps. A step is never edited once released: a
// change is a new step. Applied in order, each in its own transaction, by the
// schema owner's connection; the service's own role only gets table rights.
#include "server/migrations.h"

namespace bookar::server {

namespace {
// Keep the array in ascending version order: ApplyMigrations runs it front to back and
// LatestSchemaVersion trusts its last entry.
struct Migration {
  int version;
  const char* sql;
};

const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE parents (
  id text PRIMARY KEY CHECK (id <> ''),
  email text NOT NULL UNIQUE,
  password_hash text NOT NULL,
  created_at bigint NOT NULL
);
CREATE TABLE sessions (
  token_hash text PRIMARY KEY,
  parent_id text NOT NULL REFERENCES parents(id) ON DELETE CASCADE,
  created_at bigint NOT NULL,
  expires_at bigint NOT NULL
);
CREATE INDEX sessions_by_parent ON sessions(parent_id);
CREATE TABLE sign_in_failures (
  email text PRIMARY KEY,
  failures bigint NOT NULL,
  last_at bigint NOT NULL
);
-- One row per document; "fields" is the tagged JSON map of its top-level
-- fields, kept as text so every number comes back exactly as written.
-- parent_id is the owning parent (NULL: shared, read-only documents such
-- as "Devices").
CREATE TABLE documents (
  collection text NOT NULL,
  id text NOT NULL CHECK (id <> ''),
  parent_id text REFERENCES parents(id) ON DELETE CASCADE,
  fields text NOT NULL,
  PRIMARY KEY (collection, id)
);
CREATE INDEX documents_by_parent ON documents(parent_id, collection, id);
-- Write requests already applied, so a retried one is applied once.
CREATE TABLE applied_requests (
  parent_id text NOT NULL REFERENCES parents(id) ON DELETE CASCADE,
  request_id text NOT NULL,
  applied_at bigint NOT NULL,
  PRIMARY KEY (parent_id, request_id)
);

-- A request runs with its signed-in parent in bookar.parent_id (set for its
-- transaction only); the policies hold for the table owner too (FORCE), so
-- only a superuser or a BYPASSRLS role sees across families.
ALTER TABLE documents ENABLE ROW LEVEL SECURITY;
ALTER TABLE documents FORCE ROW LEVEL SECURITY;
CREATE POLICY documents_read ON documents FOR SELECT
  USING (parent_id = current_setting('bookar.parent_id', true) OR (parent_id IS NULL AND collection = 'Devices'));
CREATE POLICY documents_insert ON documents FOR INSERT
  WITH CHECK (parent_id = current_setting('bookar.parent_id', true) AND collection <> 'Devices');
CREATE POLICY documents_update ON documents FOR UPDATE
  USING (parent_id = current_setting('bookar.parent_id', true))
  WITH CHECK (parent_id = current_setting('bookar.parent_id', true) AND collection <> 'Devices');
ALTER TABLE applied_requests ENABLE ROW LEVEL SECURITY;
ALTER TABLE applied_requests FORCE ROW LEVEL SECURITY;
CREATE POLICY applied_requests_own ON applied_requests
  USING (parent_id = current_setting('bookar.parent_id', true))
  WITH CHECK (parent_id = current_setting('bookar.parent_id', true));
)sql"},
    {2, R"sql(
-- Old request ids are dropped by age, per parent, while writes go on.
CREATE INDEX applied_requests_by_age ON applied_requests(parent_id, applied_at);
)sql"},
};
}  // namespace

int LatestSchemaVersion() { return kMigrations[std::size(kMigrations) - 1].version; }

int SchemaVersion(PgConnection& c) {
  // to_regclass yields NULL for a missing table instead of an error, so an empty database reads as
  // 0 and a transaction around this call stays usable.
  auto t = c.Exec("SELECT to_regclass('schema_migrations') IS NOT NULL");
  if (t.Text(0, 0) != "t") return 0;
  // The table exists but has no rows when ApplyMigrations has just created it; max is then NULL
  // and coalesce makes it 0.
  auto v = c.Exec("SELECT coalesce(max(version), 0) FROM schema_migrations");
  return int(v.Int(0, 0));
}

// One transaction covers the lock, the missing steps and the grants, so a failure in any of them
// leaves the database as it was. With version 1 recorded, step 1 is skipped, step 2 runs and the
// result is 1.
int ApplyMigrations(PgConnection& owner, const std::string& serviceRole) {
  PgConnection::Transaction tx(owner);
  // Several services may start at once: one applies, the others wait and see it done.
  owner.Exec("SELECT pg_advisory_xact_lock(6453221)");
  owner.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version int PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
  // Read after the lock is held: a service that waited sees the versions the first one committed
  // and runs nothing twice. Read earlier, it could still see the old version.
  int current = SchemaVersion(owner);
  int applied = 0;
  for (const auto& m : kMigrations) {
    if (m.version <= current) continue;
    // A step holds several statements, which a call with bound parameters would refuse, so it goes
    // through ExecScript.
    owner.ExecScript(m.sql);
    // Recorded in the same transaction as the step, so the version table and the real schema
    // cannot disagree.
    owner.Exec("INSERT INTO schema_migrations(version) VALUES ($1::int)", {std::to_string(m.version)});
    ++applied;
  }
  // The grants run even when no step was missing, so a newly chosen role gets its rights on an
  // up-to-date schema. An empty name skips them.
  if (!serviceRole.empty()) {
    // GRANT takes no bound parameter for a role name, so the name is quoted as an identifier
    // before it is joined to the text.
    std::string role = owner.EscapeIdentifier(serviceRole);
    std::string grant =
        "GRANT SELECT, INSERT, UPDATE, DELETE ON parents, sessions, sign_in_failures, documents, applied_requests TO " +
        role + "; GRANT SELECT ON schema_migrations TO " + role;
    owner.ExecScript(grant.c_str());
  }
  // Also releases the advisory lock, which lasts as long as the transaction.
  tx.Commit();
  return applied;
}

}  // namespace bookar::server
