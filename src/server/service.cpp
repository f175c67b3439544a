/*
 * Serves parents' accounts and their documents over HTTP, with JSON both ways. HttpService parses
 * the body and bearer token, calls the matching AccountService method and sends its Reply; Guard
 * turns exceptions in those methods into error replies. Document methods check the request, lease
 * a connection, open a transaction and call Authenticate, which sets bookar.parent_id for the row
 * policies. Their queries therefore carry no owner condition and depend on that order. Write also
 * combines new fields with stored ones through Apply, and the AccountService constructor checks
 * the database role and schema before it makes the pool.
 */
#include "server/service.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "backends/account_rules/account_rules.h"
#include "platform/doc_value.h"
#include "platform/document_store.h"
#include "platform/log.h"
#include "server/migrations.h"

namespace bookar::server {

namespace {
using nlohmann::json;
using namespace accounts;

const char* const kCollections[] = {"Apps", "ChildInfo", "AppProgress", "AppExpProgress", "Devices"};
const char* const kSharedCollection = "Devices";  // read by every device, written by no client
constexpr std::size_t kMaxIdBytes = 256;
constexpr std::size_t kMaxRequestIdBytes = 128;
constexpr std::int64_t kRequestIdDays = 7;  // a retry older than this is a new request

const char* kSignedOut = "You are not signed in, or your sign-in has expired. Please sign in again.";

// Thrown by the request readers to leave a handler early. Guard sends the text to the client
// unchanged, so it must hold nothing private.
struct BadRequest : std::runtime_error {
  BadRequest(int status, const std::string& text) : std::runtime_error(text), status(status) {}
  int status;
};

Reply Fail(int status, const std::string& text) {
  Reply r;
  r.status = status;
  r.body = {{"error", text}};
  return r;
}

// The limit counts bytes, not characters. An empty text passes, so callers that need one filled
// must check it themselves.
std::string Text(const json& request, const char* name, std::size_t maxBytes = 4096) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_string())
    throw BadRequest(400, std::string("The request has no text \"") + name + "\".");
  const std::string& s = it->get_ref<const std::string&>();
  if (s.size() > maxBytes) throw BadRequest(400, std::string("The request's \"") + name + "\" is too long.");
  return s;
}

std::string Collection(const json& request) {
  std::string c = Text(request, "collection", 64);
  for (const char* known : kCollections)
    if (c == known) return c;
  throw BadRequest(400, "There is no collection \"" + c + "\".");
}

// Refused here with a 400; left to the table's CHECK, an empty id would come back as a database
// error and a 503.
std::string DocumentId(const json& request, const std::string& collection) {
  std::string id = Text(request, "id", kMaxIdBytes);
  if (id.empty()) throw BadRequest(400, "The document id is empty (in collection \"" + collection + "\").");
  return id;
}

// Documents travel as tagged JSON (platform/doc_value.h), so types survive.
DocValue Tagged(const json& value, const char* what) {
  TaskResult<DocValue> v = DecodeTaggedJson(value.dump());
  if (!v) throw BadRequest(400, std::string(what) + " cannot be read: " + v.ErrorText());
  return std::move(v).Value();
}

DocMap Fields(const json& request) {
  auto it = request.find("fields");
  if (it == request.end()) throw BadRequest(400, "The request has no \"fields\".");
  DocValue v = Tagged(*it, "The fields");
  if (!v.IsMap()) throw BadRequest(400, "The fields are not a map.");
  DocMap m = *v.Map();
  if (m.count("")) throw BadRequest(400, "A write names an empty field.");
  return m;
}

// Encoded and parsed again so the fields are nested JSON in the reply, not a string that holds
// JSON.
json ToWire(const DocMap& fields) { return json::parse(EncodeTaggedJson(DocValue(fields))); }

// A malformed stored document is an error, not an empty map: otherwise a merge would quietly
// replace what is in the row.
DocMap FromStored(const std::string& text, const std::string& where) {
  TaskResult<DocValue> v = DecodeTaggedJson(text);
  if (!v || !v.Value().IsMap())
    throw BadRequest(500, "document " + where + " is malformed: " + (v ? std::string("not a map") : v.ErrorText()));
  return *v.Value().Map();
}

std::string Hex(const std::string& bytes) {
  // sodium_bin2hex also writes a closing zero byte, so 16 bytes need room for 33 characters;
  // pop_back then leaves 32.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.pop_back();
  return out;
}

// A token is 32 random bytes in hex; anything else is no token.
std::optional<std::string> TokenHash(const std::string& token) {
  if (token.size() != kTokenBytes * 2) return std::nullopt;
  // Upper-case hex is refused, not converted, because the digest below is taken over the
  // characters themselves and would differ.
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return Hex(TokenDigest(token.data(), token.size()));
}

bool IsNumber(const DocValue& v) { return v.IsInteger() || v.IsDouble(); }
// The value must have passed IsNumber; anything that is not an integer is read as a double.
double Number(const DocValue& v) { return v.IsInteger() ? double(*v.Integer()) : *v.Double(); }

// The union of two "Experiments" texts: every step either one holds, each
// once, and the larger of each percentage, so a retried or late write never
// drops a step or lowers a figure. Texts that are not both progress objects
// are not merged: the newer one is taken.
std::optional<std::string> UnionProgress(const std::string& stored, const std::string& incoming) {
  using OJ = nlohmann::ordered_json;
  // With exceptions off, broken text parses to a value that is no object, so it takes the same way
  // out as a list or a number.
  OJ a = OJ::parse(stored, nullptr, false), b = OJ::parse(incoming, nullptr, false);
  if (!a.is_object() || !b.is_object()) return std::nullopt;
  // Copies the figure from `from` when `into` has no integer there or a smaller one: stored 40
  // against incoming 25 gives 40. Values that are not integers in `from` are ignored.
  auto maxInt = [](OJ& into, const OJ& from, const char* key) {
    if (from.contains(key) && from[key].is_number_integer() &&
        (!into.contains(key) || !into[key].is_number_integer() || into[key].get<std::int64_t>() < from[key].get<std::int64_t>()))
      into[key] = from[key];
  };
  // The incoming text is the base, so other top-level keys found only in the stored text are not
  // carried over.
  OJ out = b;
  if (a.contains("Experiments") && a["Experiments"].is_object()) {
    if (!out.contains("Experiments") || !out["Experiments"].is_object()) out["Experiments"] = OJ::object();
    OJ merged = OJ::object();
    // Stored experiments first, in their order, then the new ones.
    for (auto& [name, old] : a["Experiments"].items()) {
      // Where both texts hold the experiment, its remaining keys come from the incoming one; an
      // experiment missing there is kept as stored.
      OJ e = out["Experiments"].contains(name) ? out["Experiments"][name] : old;
      if (old.is_object() && e.is_object()) {
        // Starts from the stored steps and appends those not yet present: [1,2] with [2,3] gives
        // [1,2,3]. A value that is not a list counts as empty.
        OJ steps = old.contains("ExperimentViewedList") && old["ExperimentViewedList"].is_array()
                       ? old["ExperimentViewedList"] : OJ::array();
        if (e.contains("ExperimentViewedList") && e["ExperimentViewedList"].is_array())
          for (const auto& s : e["ExperimentViewedList"])
            if (std::find(steps.begin(), steps.end(), s) == steps.end()) steps.push_back(s);
        maxInt(e, old, "TotalExperiments");
        e["ExperimentViewedList"] = steps;
      }
      merged[name] = e;
    }
    for (auto& [name, e] : out["Experiments"].items())
      if (!merged.contains(name)) merged[name] = e;
    out["Experiments"] = merged;
  }
  // Outside the block above, so these totals are kept even when the stored text has no
  // experiments.
  maxInt(out, a, "TotalProgress");
  maxInt(out, a, "CurrentTotalCount");
  return out.dump();
}

// Set (with or without merge) of `incoming` onto `stored`. Progress fields
// never go down: an app's percentage in "AppProgress" keeps the larger
// number, and "Experiments" in "AppExpProgress" keeps every step.
DocMap Apply(const std::string& collection, DocMap stored, const DocMap& incoming, bool merge) {
  // A merge moves `stored` into `out`, so the old fields must be read through `before` from here
  // on. Without merge, `out` starts empty and fields not named in the write disappear.
  DocMap out = merge ? std::move(stored) : DocMap{};
  const DocMap& before = merge ? out : stored;
  // A copy, so comparisons use the values from before this write while `out` changes.
  DocMap previous = before;
  for (const auto& [name, value] : incoming) {
    auto old = previous.find(name);
    DocValue v = value;
    if (old != previous.end()) {
      // Applies without merge too: stored 80 against incoming 60 keeps 80. The two id fields are
      // no percentages and take the new value even if it is a smaller number.
      if (collection == "AppProgress" && name != "ParentId" && name != "ChildId" && IsNumber(old->second) &&
          IsNumber(value) && Number(old->second) > Number(value))
        v = old->second;
      // When UnionProgress finds nothing to merge, v is still the incoming value.
      if (collection == "AppExpProgress" && name == "Experiments" && old->second.IsString() && value.IsString())
        if (auto u = UnionProgress(*old->second.String(), *value.String())) v = DocValue(*u);
    }
    out[name] = std::move(v);
  }
  return out;
}

}  // namespace

ServiceSettings::ServiceSettings()
    : passwordOpsLimit(crypto_pwhash_OPSLIMIT_INTERACTIVE), passwordMemLimit(crypto_pwhash_MEMLIMIT_INTERACTIVE) {}

AccountService::AccountService(ServiceSettings settings) : settings_(std::move(settings)) {
  // Must come before any other libsodium call. A positive result means it was already started and
  // is fine.
  if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
  PgConnection probe(settings_.conninfo);
  // Read over the service's own connection, so the migration grants rights to exactly the role
  // that will serve requests.
  std::string role = probe.Exec("SELECT current_user").Text(0, 0);
  if (!settings_.migrateConninfo.empty()) {
    PgConnection owner(settings_.migrateConninfo);
    ApplyMigrations(owner, role);
  }
  // Such roles skip row policies even on tables that force them, and the policies are what keeps
  // one family's documents from another in Get and Query.
  auto r = probe.Exec("SELECT rolsuper, rolbypassrls FROM pg_roles WHERE rolname = current_user");
  if (r.Rows() != 1 || r.Text(0, 0) == "t" || r.Text(0, 1) == "t")
    throw std::runtime_error("the service's database role is a superuser or may bypass row-level security; "
                             "give it a role of its own");
  // Checked after the migrations, which may just have raised it. A newer schema is refused as well
  // as an older one.
  int version = SchemaVersion(probe);
  if (version != LatestSchemaVersion())
    throw std::runtime_error("the database schema is at version " + std::to_string(version) +
                             ", this service needs " + std::to_string(LatestSchemaVersion()) +
                             ": start it with --migrate-db (the schema owner's connection)");
  // An owner could switch the policies off or change them. The USAGE test also finds a role that
  // inherits the owner's rights through membership.
  auto owner = probe.Exec(
      "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = 'documents' "
      "AND pg_has_role(current_user, tableowner, 'USAGE')");
  if (owner.Int(0, 0) != 0)
    throw std::runtime_error("the service's database role owns the tables (or acts as their owner); "
                             "connect it as a role that only has table rights");
  pool_ = std::make_unique<PgPool>(settings_.conninfo, settings_.poolSize);
}

// Whole seconds since 1970, the unit of the time columns; a clock in the settings replaces the
// system's.
std::int64_t AccountService::Now() const {
  if (settings_.clock) return settings_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
// Inside a transaction: the token's parent, who is then the one the row
// policies let through; none for a missing, forged or expired token.
std::optional<std::string> Authenticate(PgConnection& c, const std::string& token, std::int64_t now) {
  // A malformed token is turned away without a query.
  auto hash = TokenHash(token);
  if (!hash) return std::nullopt;
  auto r = c.Exec("SELECT parent_id FROM sessions WHERE token_hash = $1 AND expires_at > $2::bigint",
                  {*hash, std::to_string(now)});
  if (r.Rows() != 1) return std::nullopt;
  std::string parent = r.Text(0, 0);
  // The last argument ties the setting to the transaction, so the pooled connection does not carry
  // this parent into the next request. Outside an open transaction it would be gone before the
  // next statement.
  c.Exec("SELECT set_config('bookar.parent_id', $1, true)", {parent});
  return parent;
}

// Runs a handler and turns what it throws into a reply: BadRequest keeps its own status, a
// database error gives 503 and other standard exceptions give 500. The specific types must be
// caught before std::exception, which they derive from.
template <typename F>
Reply Guard(F f) {
  try {
    return f();
  } catch (const BadRequest& e) {
    return Fail(e.status, e.what());
  } catch (const PgError& e) {
    // The details stay in the service's log: they may name tables and keys.
    Log::Error(std::string("account service: ") + e.what());
    return Fail(503, "The account service could not complete the request. Please try again later.");
  } catch (const std::exception& e) {
    Log::Error(std::string("account service: ") + e.what());
    return Fail(500, "The account service could not complete the request. Please try again later.");
  }
}
}  // namespace

Reply AccountService::CreateAccount(const json& request) {
  return Guard([&] {
    std::string email = NormalizeEmail(Text(request, "email", 4096));
    std::string password = Text(request, "password", 4096);
    WipeOnExit wipe{password};
    if (TaskOutcome ok = CheckEmail(email); !ok) return Fail(400, ok.ErrorText());
    if (TaskOutcome ok = CheckPassword(password); !ok) return Fail(400, ok.ErrorText());
    // Done before a connection is leased, since hashing is slow on purpose and would keep other
    // requests waiting for the pool.
    std::string hash = HashPassword(password, settings_.passwordOpsLimit, settings_.passwordMemLimit);
    if (hash.empty()) return Fail(500, "Could not hash the password (out of memory).");
    std::string id = RandomHex(16);
    auto c = pool_->Acquire();
    // The unique email decides in one statement. Of two requests for the same address at once, one
    // inserts and the other changes 0 rows and gets 409; a separate lookup first would leave a gap
    // between them.
    auto r = c->Exec(
        "INSERT INTO parents(id, email, password_hash, created_at) VALUES ($1, $2, $3, $4::bigint) "
        "ON CONFLICT (email) DO NOTHING",
        {id, email, hash, std::to_string(Now())});
    if (r.Affected() == 0) return Fail(409, EmailInUseText(email));
    Reply ok;
    ok.body = {{"userId", id}, {"email", email}};
    return ok;
  });
}

Reply AccountService::SignIn(const json& request) {
  return Guard([&] {
    std::string email = NormalizeEmail(Text(request, "email", 1 << 16));
    std::string password = Text(request, "password", 1 << 16);
    WipeOnExit wipe{password};
    // No account can have such an address: refused before anything is
    // hashed or counted, so typed text never grows the store.
    if (!PossibleEmail(email)) return Fail(401, NoSuchUserText());
    // Taken once, so the wait, the session's expiry and the clean-up below all use the same
    // moment.
    std::int64_t now = Now();
    std::string id, hash, storedEmail;
    {
      // This lease ends with the block and goes back to the pool before the password is checked.
      auto c = pool_->Acquire();
      auto f = c->Exec("SELECT failures, last_at FROM sign_in_failures WHERE email = $1", {email});
      if (f.Rows() == 1) {
        std::int64_t failures = f.Int(0, 0), lastAt = f.Int(0, 1);
        // With the last failure at 1000, a delay of 30 and now 1010, the client must wait 20
        // seconds. An attempt refused here is not counted as another failure.
        if (std::int64_t wait = lastAt + ThrottleDelay(failures) - now; failures >= kFreeFailures && wait > 0)
          return Fail(429, ThrottledText(wait));
      }
      auto u = c->Exec("SELECT id, email, password_hash FROM parents WHERE email = $1", {email});
      if (u.Rows() == 1) id = u.Text(0, 0), storedEmail = u.Text(0, 1), hash = u.Text(0, 2);
    }
    // Hashing holds no connection.
    bool good = !id.empty() && VerifyPassword(hash, password);
    std::string newHash;
    // The plain password is known to be right only at this point, so this is where an old hash can
    // be replaced.
    if (good && ShouldRehash(hash, settings_.passwordOpsLimit, settings_.passwordMemLimit))
      newHash = HashPassword(password, settings_.passwordOpsLimit, settings_.passwordMemLimit);
    auto c = pool_->Acquire();
    if (!good) {
      // The database does the counting, so failures arriving together each add one. Addresses
      // without an account are counted too, and with no transaction open the count is stored at
      // once.
      c->Exec(
          "INSERT INTO sign_in_failures(email, failures, last_at) VALUES ($1, 1, $2::bigint) "
          "ON CONFLICT (email) DO UPDATE SET failures = sign_in_failures.failures + 1, last_at = excluded.last_at",
          {email, std::to_string(now)});
      return Fail(401, id.empty() ? NoSuchUserText() : WrongPasswordText());
    }
    std::string token = RandomHex(kTokenBytes);
    std::int64_t expires = now + settings_.sessionSeconds;
    PgConnection::Transaction tx(*c);
    // A successful sign-in clears the count, so the next mistake starts again at 1.
    c->Exec("DELETE FROM sign_in_failures WHERE email = $1", {email});
    // Only this parent's expired sessions go; sign-ins on other devices stay. The <= here is the
    // exact opposite of the > in Authenticate.
    c->Exec("DELETE FROM sessions WHERE parent_id = $1 AND expires_at <= $2::bigint", {id, std::to_string(now)});
    // The table gets the token's digest; the token itself is only in the reply and cannot be read
    // back later.
    c->Exec("INSERT INTO sessions(token_hash, parent_id, created_at, expires_at) VALUES ($1, $2, $3::bigint, $4::bigint)",
            {*TokenHash(token), id, std::to_string(now), std::to_string(expires)});
    if (!newHash.empty()) c->Exec("UPDATE parents SET password_hash = $1 WHERE id = $2", {newHash, id});
    // applied_requests has row policies: without this setting the DELETE below would match no rows
    // and report no error.
    c->Exec("SELECT set_config('bookar.parent_id', $1, true)", {id});
    c->Exec("DELETE FROM applied_requests WHERE parent_id = $1 AND applied_at < $2::bigint",
            {id, std::to_string(now - kRequestIdDays * 86400)});
    tx.Commit();
    Reply ok;
    ok.body = {{"token", token}, {"userId", id}, {"email", storedEmail}, {"expiresAt", expires}};
    // Comes after the body was built, since the JSON holds its own copy.
    Wipe(token);
    return ok;
  });
}

Reply AccountService::CurrentSession(const std::string& token) {
  return Guard([&] {
    auto c = pool_->Acquire();
    PgConnection::Transaction tx(*c);
    auto parent = Authenticate(*c, token, Now());
    // Returning without Commit rolls the transaction back, which here undoes only the parent
    // setting.
    if (!parent) return Fail(401, kSignedOut);
    auto r = c->Exec("SELECT email FROM parents WHERE id = $1", {*parent});
    tx.Commit();
    Reply ok;
    ok.body = {{"userId", *parent}, {"email", r.Rows() ? r.Text(0, 0) : ""}};
    return ok;
  });
}

Reply AccountService::Get(const std::string& token, const json& request) {
  return Guard([&] {
    std::string collection = Collection(request);
    std::string id = DocumentId(request, collection);
    auto c = pool_->Acquire();
    PgConnection::Transaction tx(*c);
    // The shared collection is read before anyone signs in (screen metrics).
    if (!Authenticate(*c, token, Now()) && collection != kSharedCollection) return Fail(401, kSignedOut);
    // No owner condition: another family's document is hidden by the policies and reported as not
    // existing. Without a sign-in they let through only shared rows.
    auto r = c->Exec("SELECT fields FROM documents WHERE collection = $1 AND id = $2", {collection, id});
    tx.Commit();
    Reply ok;
    // A missing document is not an error; it gives exists = false and an empty field map.
    ok.body = {{"exists", r.Rows() == 1},
               {"fields", ToWire(r.Rows() == 1 ? FromStored(r.Text(0, 0), collection + "/" + id) : DocMap{})}};
    return ok;
  });
}

Reply AccountService::Query(const std::string& token, const json& request) {
  return Guard([&] {
    std::string collection = Collection(request);
    // A document must match all the filters; with none given, the whole collection that this
    // parent may read is returned.
    std::vector<FieldFilter> filters;
    if (auto it = request.find("filters"); it != request.end()) {
      if (!it->is_array()) throw BadRequest(400, "The filters are not a list.");
      for (const auto& f : *it) {
        if (!f.is_object() || !f.contains("value")) throw BadRequest(400, "A filter has no value.");
        std::string field = Text(f, "field", 1024);
        if (field.empty()) throw BadRequest(400, "A query names an empty field.");
        filters.push_back({field, Tagged(f["value"], "A filter's value")});
      }
    }
    auto c = pool_->Acquire();
    PgConnection::Transaction tx(*c);
    if (!Authenticate(*c, token, Now()) && collection != kSharedCollection) return Fail(401, kSignedOut);
    // The policies leave only this parent's documents; the filters are
    // applied here, so QueryEquals alone decides what matches.
    auto r = c->Exec("SELECT id, fields FROM documents WHERE collection = $1 ORDER BY id COLLATE \"C\"",
                     {collection});
    tx.Commit();
    // Made an array from the start, so no match is sent as [] and not as null.
    json docs = json::array();
    for (int i = 0; i < r.Rows(); ++i) {
      std::string id = r.Text(i, 0);
      DocMap fields = FromStored(r.Text(i, 1), collection + "/" + id);
      bool match = true;
      for (const auto& f : filters) {
        auto it = fields.find(f.field);
        // A document without the field does not match, whatever value the filter holds.
        if (it == fields.end() || !QueryEquals(it->second, f.value)) {
          match = false;
          break;
        }
      }
      if (match) docs.push_back({{"id", id}, {"fields", ToWire(fields)}});
    }
    Reply ok;
    ok.body = {{"documents", docs}};
    return ok;
  });
}

Reply AccountService::Write(const std::string& token, const json& request) {
  return Guard([&] {
    std::string collection = Collection(request);
    std::string id = DocumentId(request, collection);
    DocMap fields = Fields(request);
    bool merge = true;
    if (auto it = request.find("merge"); it != request.end()) {
      if (!it->is_boolean()) throw BadRequest(400, "\"merge\" is not true or false.");
      merge = it->get<bool>();
    }
    std::string requestId;
    if (request.contains("requestId")) requestId = Text(request, "requestId", kMaxRequestIdBytes);
    // Refused for everyone before a connection is leased; the insert and update policies refuse
    // this collection as well.
    if (collection == kSharedCollection)
      return Fail(403, std::string("The collection \"") + kSharedCollection + "\" is read-only.");
    std::int64_t now = Now();
    auto c = pool_->Acquire();
    PgConnection::Transaction tx(*c);
    auto parent = Authenticate(*c, token, now);
    if (!parent) return Fail(401, kSignedOut);
    // The field may be left out: the row's owner comes from the session in any case. If given, it
    // must be text equal to the signed-in parent's id.
    if (auto p = fields.find("ParentId"); p != fields.end() && !(p->second.IsString() && *p->second.String() == *parent))
      return Fail(403, "Cannot write " + collection + "/" + id + ": its \"ParentId\" is not the signed-in parent.");
    if (!requestId.empty()) {
      // The id is claimed in the transaction that does the write, so a failed write gives it up
      // and a retry can still apply. A second request with the same id waits on the key until the
      // first one ends.
      auto seen = c->Exec(
          "INSERT INTO applied_requests(parent_id, request_id, applied_at) VALUES ($1, $2, $3::bigint) "
          "ON CONFLICT DO NOTHING",
          {*parent, requestId, std::to_string(now)});
      // Now and then, this parent's ids older than a retry can be are dropped.
      if (randombytes_uniform(64) == 0)
        c->Exec("DELETE FROM applied_requests WHERE parent_id = $1 AND applied_at < $2::bigint",
                {*parent, std::to_string(now - kRequestIdDays * 86400)});
      if (seen.Affected() == 0) {  // a retry of a write already applied
        tx.Commit();
        Reply ok;
        ok.body = {{"applied", false}};
        return ok;
      }
    }
    // Locks the row until commit, so a parallel write to the same document waits and merges onto
    // this result instead of overwriting it.
    auto r = c->Exec("SELECT fields FROM documents WHERE collection = $1 AND id = $2 FOR UPDATE", {collection, id});
    try {
      if (r.Rows() == 1) {
        DocMap merged = Apply(collection, FromStored(r.Text(0, 0), collection + "/" + id), fields, merge);
        c->Exec("UPDATE documents SET fields = $3 WHERE collection = $1 AND id = $2",
                {collection, id, EncodeTaggedJson(DocValue(merged))});
      } else {
        // With no stored document there is nothing to merge or compare, so the fields go in as
        // sent, whatever `merge` says.
        c->Exec("INSERT INTO documents(collection, id, parent_id, fields) VALUES ($1, $2, $3, $4)",
                {collection, id, *parent, EncodeTaggedJson(DocValue(fields))});
      }
    } catch (const PgError& e) {
      // Another family's document of that id: hidden by the policies, so
      // it looked missing and the insert met its key.
      if (e.sqlState == "23505" || e.sqlState == "42501")
        return Fail(403, "Cannot write " + collection + "/" + id + ": it is not this account's document.");
      // Guard logs it and replies 503; the transaction's destructor rolls back the claimed request
      // id too.
      throw;
    }
    tx.Commit();
    Reply ok;
    ok.body = {{"applied", true}};
    return ok;
  });
}

HttpService::HttpService(AccountService& service, const std::string& tlsCert, const std::string& tlsKey)
    : service_(service) {
  // One path alone also leads here and fails as an invalid certificate, instead of quietly serving
  // plain HTTP.
  if (!tlsCert.empty() || !tlsKey.empty()) {
    auto tls = std::make_unique<httplib::SSLServer>(tlsCert.c_str(), tlsKey.c_str());
    if (!tls->is_valid()) throw std::runtime_error("cannot use the TLS certificate " + tlsCert + " and its key");
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  auto& s = *server_;
  // 1 << 20 is 1048576 bytes, or 1 MiB.
  s.set_payload_max_length(std::size_t(1) << 20);
  s.set_keep_alive_timeout(2);
  s.set_tcp_nodelay(true);
  // The server takes ownership of the pool. Up to 64 handlers can run at once; those that find no
  // free database connection wait in Acquire.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };

  auto send = [](httplib::Response& res, const Reply& r) {
    res.status = r.status;
    res.set_content(r.body.dump(), "application/json");
    res.set_header("Cache-Control", "no-store");
  };
  auto token = [](const httplib::Request& req) {
    std::string h = req.get_header_value("Authorization");
    // Searching back from position 0 tests the prefix only: "Bearer abc" gives "abc". Otherwise
    // the token is empty, which TokenHash refuses.
    return h.rfind("Bearer ", 0) == 0 ? h.substr(7) : std::string();
  };
  auto body = [send](const httplib::Request& req, httplib::Response& res, auto handle) {
    // Broken JSON does not throw here; it parses to a value that is no object and gets the 400
    // below.
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) return send(res, Fail(400, "The request body is not a JSON object."));
    send(res, handle(j));
  };
  // The helpers are captured by value because they are locals of this constructor, while the
  // handlers run long after it has returned.
  s.Post("/v1/accounts", [this, body](const httplib::Request& req, httplib::Response& res) {
    body(req, res, [&](const json& j) { return service_.CreateAccount(j); });
  });
  s.Post("/v1/sessions", [this, body](const httplib::Request& req, httplib::Response& res) {
    body(req, res, [&](const json& j) { return service_.SignIn(j); });
  });
  s.Get("/v1/session", [this, send, token](const httplib::Request& req, httplib::Response& res) {
    send(res, service_.CurrentSession(token(req)));
  });
  s.Post("/v1/documents/get", [this, body, token](const httplib::Request& req, httplib::Response& res) {
    body(req, res, [&](const json& j) { return service_.Get(token(req), j); });
  });
  s.Post("/v1/documents/query", [this, body, token](const httplib::Request& req, httplib::Response& res) {
    body(req, res, [&](const json& j) { return service_.Query(token(req), j); });
  });
  s.Post("/v1/documents/write", [this, body, token](const httplib::Request& req, httplib::Response& res) {
    body(req, res, [&](const json& j) { return service_.Write(token(req), j); });
  });
  // An empty folder leaves only the API, with no portal pages.
  if (!service_.Settings().portalDir.empty()) s.set_mount_point("/", service_.Settings().portalDir.string());
  // The portal's page runs only its own script and is never framed.
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
  });
}

HttpService::~HttpService() { Stop(); }

// Returns the port in use, or a negative number on failure. With port 0 the system chooses a free
// one, so callers must use the result and not their own argument.
int HttpService::Bind(const std::string& host, int port) {
  if (port == 0) return server_->bind_to_any_port(host.c_str());
  return server_->bind_to_port(host.c_str(), port) ? port : -1;
}

// Blocks until Stop is called or the server fails; Bind must have succeeded first.
void HttpService::Listen() { server_->listen_after_bind(); }

// Called from another thread while Listen blocks, and once more by the destructor, so it has to
// cope with a server already stopped.
void HttpService::Stop() {
  if (server_) server_->stop();
}

}  // namespace bookar::server
