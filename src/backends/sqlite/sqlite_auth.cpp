// Accounts: argon2id password hashes (libsodium), a remembered session by a
// random token whose hash alone is in the store, and throttling of repeated
// failed sign-ins per address.
#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>

#include "backends/account_rules/account_rules.h"
#include "backends/sqlite/sqlite_backend.h"
#include "backends/sqlite/sqlite_worker.h"
#include "platform/file_read.h"
#include "platform/log.h"

namespace bookar {

namespace {
namespace fs = std::filesystem;
using R = TaskResult<AuthUser>;
using namespace accounts;
const std::string& kNoSuchUser = NoSuchUserText();
const std::string& kWrongPassword = WrongPasswordText();

// The token file holds the token in hex, one line. Empty when absent or unreadable.
std::string ReadToken(const fs::path& file) {
  std::error_code ec;
  // Looks at the entry itself, not at what a link leads to. An absent file is the ordinary
  // signed-out case and gives no warning, while a dangling link still goes on to the read.
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  TaskResult<std::string> read = ReadRegularFile(file, kTokenBytes * 2 + 2);
  if (!read) {
    Log::Warning("Ignoring the session file " + file.string() + ": " + read.ErrorText());
    return {};
  }
  std::string& hex = read.Value();
  std::size_t line = std::min(hex.find('\n'), hex.size());
  unsigned char bin[kTokenBytes];
  std::size_t len = 0;
  // With no end pointer given, sodium_hex2bin fails unless it consumes the whole line, so trailing
  // characters are refused; the length check catches a token that is too short.
  bool ok = sodium_hex2bin(bin, sizeof bin, hex.data(), line, nullptr, &len, nullptr) == 0 && len == kTokenBytes;
  Wipe(hex);
  if (!ok) {
    Log::Warning("Ignoring a damaged session file " + file.string());
    return {};
  }
  std::string token(reinterpret_cast<const char*>(bin), len);
  sodium_memzero(bin, sizeof bin);
  return token;
}

// Owner-only, written whole and synced before it replaces the old one.
void WriteToken(const fs::path& file, const unsigned char* token) {
  char hex[kTokenBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, token, kTokenBytes);
  std::string line = std::string(hex) + "\n";
  sodium_memzero(hex, sizeof hex);
  // The temporary file lies beside the real one because rename replaces a file in one step only
  // within a file system. A reader sees the old token or the new one, not a part.
  fs::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw SqliteError("cannot write " + tmp.string() + ": " + std::strerror(errno));
  // A left-over temporary file keeps its mode through O_CREAT: set it.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  // Wiped before the result is looked at, so the failure path below does not leave the token in
  // this buffer either.
  sodium_memzero(line.data(), line.size());
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw SqliteError("cannot write " + file.string());
  }
}

// Compares the address as given, so callers pass it through NormalizeEmail first. `hash` may be
// null when only the account matters, and is left untouched when no row matches.
std::optional<AuthUser> UserByEmail(Database& db, const std::string& email, std::string* hash) {
  auto q = db.Prepare("SELECT id, email, password_hash FROM users WHERE email = ?1");
  q.Bind(1, std::string_view(email));
  if (!q.Step()) return std::nullopt;
  if (hash) *hash = q.Text(2);
  return AuthUser{q.Text(0), q.Text(1)};
}

}  // namespace

// Shared by the service and the jobs it queues, so a job still waiting keeps it alive after the
// service is gone. `mutex` guards `restored` and `current`; the other settings are filled in
// before the first job is submitted and only read after that.
struct SqliteAuthService::Session {
  fs::path tokenFile;
  unsigned long long opsLimit;
  std::size_t memLimit;
  std::function<std::int64_t()> clock;

  std::mutex mutex;
  std::condition_variable restoredCv;
  bool restored = false;
  std::optional<AuthUser> current;

  // Seconds since the epoch, the unit in which the throttle compares times. A clock from the
  // settings takes the place of the system's.
  std::int64_t Now() const {
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

SqliteAuthService::SqliteAuthService(std::shared_ptr<SqliteWorker> worker, const SqliteSettings& settings)
    : worker_(std::move(worker)), session_(std::make_shared<Session>()) {
  session_->tokenFile = SessionFile(settings);
  session_->opsLimit = settings.passwordOpsLimit;
  session_->memLimit = settings.passwordMemLimit;
  session_->clock = settings.clock;
  // The remembered parent: the token file's token, if its hash is in the store.
  worker_->Submit([s = session_](Database& db) {
    std::optional<AuthUser> user;
    // A store that did not open gives an empty token, which skips the lookup but still reaches the
    // end of the job.
    std::string token = db.Ok() ? ReadToken(s->tokenFile) : std::string();
    if (!token.empty()) {
      try {
        std::string digest = TokenDigest(token.data(), token.size());
        auto q = db.Prepare(
            "SELECT u.id, u.email FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?1");
        q.BindBlob(1, digest.data(), digest.size());
        if (q.Step()) user = AuthUser{q.Text(0), q.Text(1)};
      } catch (const std::exception& e) {
        Log::Error(std::string("Could not look up the remembered sign-in: ") + e.what());
      }
      Wipe(token);
    }
    // Reached whether a user was found, none was, or the lookup threw. CurrentUser waits for
    // `restored`, so a path that left it false would block its callers for good.
    std::lock_guard lock(s->mutex);
    s->current = std::move(user);
    s->restored = true;
    s->restoredCv.notify_all();
  });
}


// Blocks until the restore job queued by the constructor has run; from then on it returns at once
// with a copy of the current user, or nothing when signed out.
std::optional<AuthUser> SqliteAuthService::CurrentUser() {
  std::unique_lock lock(session_->mutex);
  session_->restoredCv.wait(lock, [&] { return session_->restored; });
  return session_->current;
}

// The first function works on the database and the second receives its result. The steps go from
// cheap to costly: address form, throttle, password hash, and only then the writes for a new
// session.
void SqliteAuthService::SignInWithEmailAndPassword(std::string email, std::string password,
                                                   AuthHandler done) {
  worker_->Run<R>(
      [s = session_, email = NormalizeEmail(std::move(email)), password = std::move(password)](
          Database& db) mutable -> R {
        WipeOnExit wipe{password};
        if (!db.Ok()) return R::Failure(db.Error());
        // No account can have such an address: refused before anything is
        // hashed or counted, so typed text never grows the store.
        if (!PossibleEmail(email)) return R::Failure(kNoSuchUser);
        std::int64_t now = s->Now();
        // An address without a row has no failures and no wait. With a last failure at 1000, a
        // delay of 30 and the time now 1010, 20 seconds remain. A refusal here writes nothing, so
        // trying again during the wait does not lengthen it.
        std::int64_t failures = 0, lastAt = 0;
        {
          auto q = db.Prepare("SELECT failures, last_at FROM sign_in_failures WHERE email = ?1");
          q.Bind(1, std::string_view(email));
          if (q.Step()) failures = q.Int(0), lastAt = q.Int(1);
        }
        // Refused at once, without looking at the password, so a guesser gains
        // nothing and the worker never sleeps.
        if (std::int64_t wait = lastAt + ThrottleDelay(failures) - now; failures >= kFreeFailures && wait > 0)
          return R::Failure(ThrottledText(wait));

        std::string hash;
        std::optional<AuthUser> user = UserByEmail(db, email, &hash);
        bool good = user && VerifyPassword(hash, password);
        if (!good) {
          // Counts the failure whether or not the address has an account: the first inserts a row
          // with 1, later ones add to it and move the time. It is committed before the result is
          // returned, so the next attempt finds it.
          Database::WriteTransaction tx(db);
          auto u = db.Prepare(
              "INSERT INTO sign_in_failures(email, failures, last_at) VALUES(?1, 1, ?2) "
              "ON CONFLICT(email) DO UPDATE SET failures = failures + 1, last_at = excluded.last_at");
          u.Bind(1, std::string_view(email)).Bind(2, now).Run();
          tx.Commit();
          return R::Failure(user ? kWrongPassword : kNoSuchUser);
        }

        // A fresh session for this device: the new token's hash replaces the old one's.
        unsigned char token[kTokenBytes];
        randombytes_buf(token, sizeof token);
        std::string digest = TokenDigest(token, sizeof token);
        // Read before WriteToken replaces the file: afterwards the old token would be lost and its
        // row in `sessions` could not be found to delete.
        std::string old = ReadToken(s->tokenFile);
        std::string newHash;
        // Only a successful sign-in has both the plain password and proof that it is right, so
        // this is where a hash made with other limits can be renewed. It is computed before the
        // transaction, which keeps the write lock short.
        if (ShouldRehash(hash, s->opsLimit, s->memLimit)) newHash = HashPassword(password, s->opsLimit, s->memLimit);
        {
          // Clearing the failures, swapping the session and storing a renewed hash belong to one
          // transaction, so a failed statement does not leave the old session deleted with no new
          // one in its place.
          Database::WriteTransaction tx(db);
          db.Prepare("DELETE FROM sign_in_failures WHERE email = ?1").Bind(1, std::string_view(email)).Run();
          if (!old.empty()) {
            std::string oldDigest = TokenDigest(old.data(), old.size());
            db.Prepare("DELETE FROM sessions WHERE token_hash = ?1").BindBlob(1, oldDigest.data(), oldDigest.size()).Run();
            Wipe(old);
          }
          auto ins = db.Prepare("INSERT INTO sessions(token_hash, user_id, created_at) VALUES(?1, ?2, ?3)");
          ins.BindBlob(1, digest.data(), digest.size()).Bind(2, std::string_view(user->userId)).Bind(3, now).Run();
          // Empty when no renewal was due or when hashing failed; the stored hash, which has just
          // verified, then stays.
          if (!newHash.empty())
            db.Prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2")
                .Bind(1, std::string_view(newHash)).Bind(2, std::string_view(user->userId)).Run();
          tx.Commit();
        }
        // Written after the commit, so the file does not name a session the store lacks. If
        // writing fails, the old file may remain, but its session is already deleted and the next
        // start finds no user for it.
        try {
          WriteToken(s->tokenFile, token);
        } catch (const std::exception& e) {
          // Signed in for this run; the next run asks again.
          Log::Warning(std::string("The sign-in will not be remembered: ") + e.what());
        }
        sodium_memzero(token, sizeof token);
        return R::Success(*user);
      },
      [s = session_, done = std::move(done)](R r) {
        // `current` is set before the handler runs, so CurrentUser already gives the new user
        // inside it. The lock ends with this block: calling `done` under it would deadlock a
        // handler that asks for the current user.
        if (r.IsSucceeded()) {
          std::lock_guard lock(s->mutex);
          s->current = r.Value();
        }
        if (done) done(r);
      });
}

// Makes the account and nothing more: no session row, no token file, and `current` stays as it
// was. Signing in is a separate call.
void SqliteAuthService::CreateUserWithEmailAndPassword(std::string email, std::string password,
                                                       AuthHandler done) {
  worker_->Run<R>(
      [s = session_, email = NormalizeEmail(std::move(email)), password = std::move(password)](
          Database& db) mutable -> R {
        WipeOnExit wipe{password};
        if (!db.Ok()) return R::Failure(db.Error());
        if (TaskOutcome ok = CheckEmail(email); !ok) return R::Unsucceeded(ok);
        if (TaskOutcome ok = CheckPassword(password); !ok) return R::Unsucceeded(ok);
        // This early look spares the costly hash for an address already taken. The one that
        // decides is repeated inside the write transaction, because the address can be claimed
        // while the hash is computed.
        if (UserByEmail(db, email, nullptr))
          return R::Failure(EmailInUseText(email));
        // Hashed outside the transaction, so the file is not locked meanwhile.
        std::string hash = HashPassword(password, s->opsLimit, s->memLimit);
        if (hash.empty()) return R::Failure("Could not hash the password (out of memory).");
        AuthUser user{RandomHex(16), email};
        Database::WriteTransaction tx(db);
        if (UserByEmail(db, email, nullptr))  // made by another client meanwhile
          return R::Failure(EmailInUseText(email));
        auto ins = db.Prepare("INSERT INTO users(id, email, password_hash, created_at) VALUES(?1, ?2, ?3, ?4)");
        ins.Bind(1, std::string_view(user.userId)).Bind(2, std::string_view(email));
        ins.Bind(3, std::string_view(hash)).Bind(4, s->Now()).Run();
        tx.Commit();
        return R::Success(user);
      },
      [done = std::move(done)](R r) {
        if (done) done(r);
      });
}

// A plain lookup: it neither reads nor changes the failure counts, the session or the current
// user.
void SqliteAuthService::FindUserByEmail(std::string email, AuthHandler done) {
  worker_->Run<R>(
      [email = NormalizeEmail(std::move(email))](Database& db) -> R {
        if (!db.Ok()) return R::Failure(db.Error());
        if (auto user = UserByEmail(db, email, nullptr)) return R::Success(*user);
        return R::Failure(kNoSuchUser);
      },
      [done = std::move(done)](R r) {
        if (done) done(r);
      });
}

}  // namespace bookar
