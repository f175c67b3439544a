/*
 * Talks to the account service over HTTP for both documents and sign-in. The store and the auth
 * service share one HostedConnection, whose worker thread runs the requests in the background,
 * while result handlers are passed back through the main-thread queue. The connection also holds
 * the token and the current user under a mutex. Creating the auth service queues a check of the
 * remembered sign-in at once, and CurrentUser waits for it. A sign-in stores its token on the
 * worker but becomes the current user only when its handler runs.
 */
#include "backends/hosted/hosted_backend.h"

#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/file_read.h"
#include "platform/log.h"
#include "platform/worker.h"

namespace bookar {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string ServiceUnreachableText(const std::string& url, const std::string& why) {
  return "The account service at " + url + " could not be reached (" + why +
         "). Check the connection and try again.";
}

namespace {
void WipeText(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// Wipes a secret however the scope ends.
struct WipeOnExit {
  std::string& secret;
  ~WipeOnExit() { WipeText(secret); }
};

// The remembered sign-in: the service's token and whose it is.
struct Remembered {
  std::string token;
  AuthUser user;
};

std::optional<Remembered> ReadSession(const fs::path& file) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present and goes on to
  // the read instead of passing silently for no session. A file that is truly absent gives no
  // warning.
  if (file.empty() || !fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  TaskResult<std::string> read = ReadRegularFile(file, 4096);
  if (!read) {
    Log::Warning("Ignoring the session file " + file.string() + ": " + read.ErrorText());
    return std::nullopt;
  }
  std::string text = std::move(read).Value();
  // With exceptions off, bad JSON gives a discarded value, which fails the is_object test below.
  Json j = Json::parse(text, nullptr, false);
  // The raw text holds the token, so it is wiped before any of the early returns that follow.
  WipeText(text);
  // The object test must come first, because value() throws on anything else. A missing key yields
  // null, which fails is_string like a wrong type does.
  if (!j.is_object() || !j.value("token", Json()).is_string() || !j.value("userId", Json()).is_string() ||
      !j.value("email", Json()).is_string()) {
    Log::Warning("Ignoring a damaged session file " + file.string());
    return std::nullopt;
  }
  Remembered r{j["token"].get<std::string>(), {j["userId"].get<std::string>(), j["email"].get<std::string>()}};
  // The parsed tree has its own copy of the token; after this, the returned value holds the one in
  // use.
  WipeText(j["token"].get_ref<std::string&>());
  return r;
}

// Owner-only, written whole and synced before it replaces the old one.
void WriteSession(const fs::path& file, const Remembered& r) {
  Json j = {{"token", r.token}, {"userId", r.user.userId}, {"email", r.user.email}};
  std::string text = j.dump() + "\n";
  WipeText(j["token"].get_ref<std::string&>());
  // The temporary file sits beside the target, so the rename stays on one file system and replaces
  // the old session in one step.
  fs::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open applies only when the file is created, so fchmod covers a leftover
  // temporary file. A short write counts as a failure.
  bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
            ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  WipeText(text);
  // On failure the temporary file is removed and any earlier session file stays. The sign-in
  // itself still goes ahead for this run.
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Log::Warning("The sign-in will not be remembered: cannot write " + file.string());
  }
}

struct Answer {
  int status = 0;
  Json body;
};

// Prefers the service's own words. A body that is not JSON, such as a proxy's error page with
// status 502, gives "The account service answered 502."
std::string ErrorOf(const Answer& a) {
  if (a.body.is_object() && a.body.contains("error") && a.body["error"].is_string())
    return a.body["error"].get<std::string>();
  return "The account service answered " + std::to_string(a.status) + ".";
}

// Tagged JSON both ways, so types survive the trip (platform/doc_value.h).
Json ToWire(const DocValue& v) { return Json::parse(EncodeTaggedJson(v)); }
// Decoding goes through text because the tagged decoder takes a string. Anything but a map throws,
// so callers never get a half-read document.
DocMap FieldsFrom(const Json& j) {
  TaskResult<DocValue> v = DecodeTaggedJson(j.dump());
  if (!v || !v.Value().IsMap())
    throw std::runtime_error("the account service sent a document that cannot be read: " +
                             (v ? std::string("not a map") : v.ErrorText()));
  return *v.Value().Map();
}
}  // namespace

// The worker, its HTTP client (used on the worker only) and the sign-in.
class HostedConnection {
 public:
  HostedConnection(MainThreadQueue& queue, HostedSettings settings)
      : settings_(std::move(settings)), worker_(Worker::StopRule::Drain, &queue) {}

  template <typename R, typename Work, typename Finish>
  void Run(Work work, Finish finish) {
    // The wrapper is mutable so that work can change what it captured; the sign-in needs this to
    // wipe its password.
    worker_.Run<R>([this, work = std::move(work)]() mutable -> R { return work(*this); }, std::move(finish));
  }
  // For jobs with no result to hand back; a job cancelled before it starts does nothing.
  void Submit(std::function<void(HostedConnection&)> job) {
    worker_.Post([this, job = std::move(job)](bool cancelled) {
      if (!cancelled) job(*this);
    });
  }
  void WaitForIdle() { worker_.WaitIdle(); }

  // Worker thread. Sends `body` to `path`; a network failure is sent again
  // (every request is safe to repeat: writes carry a request id), then
  // thrown as the unreachable text.
  Answer Call(const std::string& method, const std::string& path, const Json& body, int attempts = 0) {
    // Created on the first request, so it is made on the worker thread that uses it, and kept so
    // later requests can reuse the connection.
    if (!client_) {
      client_ = std::make_unique<httplib::Client>(settings_.serviceUrl);
      client_->set_connection_timeout(settings_.timeoutSeconds, 0);
      client_->set_read_timeout(settings_.timeoutSeconds, 0);
      client_->set_write_timeout(settings_.timeoutSeconds, 0);
      client_->set_keep_alive(true);
      client_->set_tcp_nodelay(true);
      if (!client_->is_valid()) throw std::runtime_error("The account service address " + settings_.serviceUrl + " cannot be used.");
    }
    httplib::Headers headers;
    // Token() copies under the lock, so the lock is not held during the network call.
    std::string token = Token();
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    WipeText(token);
    std::string payload = body.is_null() ? std::string() : body.dump();
    std::string why = "no answer";
    // Zero or less means the configured number; the loop below still makes at least one attempt if
    // that is zero too.
    if (attempts <= 0) attempts = settings_.attempts;
    for (int attempt = 0; attempt < std::max(1, attempts); ++attempt) {
      httplib::Result res = method == "GET" ? client_->Get(path, headers)
                                            : client_->Post(path, headers, payload, "application/json");
      // An answer with any status ends the loop, even a 500. Only a request that got no answer is
      // repeated.
      if (res) {
        Answer a;
        a.status = res->status;
        a.body = Json::parse(res->body, nullptr, false);
        WipeText(payload);
        // The Authorization header holds another copy of the token, so it is wiped on this path
        // and on the failure path below.
        for (auto& [k, v] : headers) WipeText(v);
        // Only document requests drop the token here. A 401 elsewhere is left to the caller: the
        // session check handles its own, and a sign-in reports it as a failure.
        if (a.status == 401 && path.rfind("/v1/documents", 0) == 0) Forget();
        return a;
      }
      why = httplib::to_string(res.error());
    }
    WipeText(payload);
    for (auto& [k, v] : headers) WipeText(v);
    throw std::runtime_error(ServiceUnreachableText(settings_.serviceUrl, why));
  }

  // The signed-in state, shared by the worker and the main thread.
  std::string Token() {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void SignedIn(Remembered r) {
    // The file is written before the lock is taken, so a slow disk does not hold up a main thread
    // asking for the user.
    if (!settings_.sessionFile.empty()) WriteSession(settings_.sessionFile, r);
    std::lock_guard lock(mutex_);
    token_ = std::move(r.token);
  }
  void UseToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    token_ = token;
  }
  // The service refused the token (expired or revoked): the next run asks again.
  void Forget() {
    std::error_code ec;
    if (!settings_.sessionFile.empty()) fs::remove(settings_.sessionFile, ec);
    std::lock_guard lock(mutex_);
    WipeText(token_);
  }
  // Must be reached on every path of the session check, with or without a user, or WaitRestored
  // blocks for good.
  void Restored(std::optional<Remembered> r) {
    std::lock_guard lock(mutex_);
    if (r) token_ = std::move(r->token), current_ = r->user;
    restored_ = true;
    restoredCv_.notify_all();
  }
  std::optional<AuthUser> WaitRestored() {
    std::unique_lock lock(mutex_);
    // The flag is tested under the lock, so a check that finished before the wait began is seen
    // and a spurious wake-up goes back to waiting.
    restoredCv_.wait(lock, [&] { return restored_; });
    return current_;
  }
  // Main thread, when the sign-in's handler runs.
  void MakeCurrent(const AuthUser& u) {
    std::lock_guard lock(mutex_);
    current_ = u;
  }
  const HostedSettings& Settings() const { return settings_; }

  ~HostedConnection() {
    // Draining runs the queued jobs, and they still need the token, so the worker stops before it
    // is wiped. After that no job can touch it, so no lock is taken.
    worker_.Stop();
    WipeText(token_);
  }

 private:
  HostedSettings settings_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex mutex_;
  std::condition_variable restoredCv_;
  bool restored_ = false;
  // Guarded by mutex_; empty means requests carry no Authorization header.
  std::string token_;
  std::optional<AuthUser> current_;
  Worker worker_;  // last: stops (draining) before the rest goes
};

namespace {
// Adapts a caller's handler to the worker's finish step and allows an empty one, for callers that
// do not want the result.
template <typename R, typename H>
auto Finish(H done) {
  return [done = std::move(done)](R r) {
    if (done) done(r);
  };
}

class HostedDocumentStore final : public DocumentStore {
 public:
  explicit HostedDocumentStore(std::shared_ptr<HostedConnection> c) : c_(std::move(c)) {}

  std::string GenerateId() override {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id(20, ' ');
    // sizeof counts the closing NUL, so one is taken off to leave the 62 usable characters.
    // randombytes_uniform picks among them evenly, which a plain remainder would not.
    for (char& ch : id) ch = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return id;
  }

  void ReadDocument(const std::string& collection, const std::string& id, DocumentHandler done) override {
    using R = TaskResult<DocumentSnapshot>;
    // The job holds the store weakly, so a queued read does not keep it alive. That needs the
    // store to be owned by a shared_ptr, as OpenHostedBackend arranges.
    c_->Run<R>(
        [self = weak_from_this(), collection, id](HostedConnection& c) -> R {
          // Names are checked inside the job, so a bad one reaches the handler by the same route
          // as a service error rather than during the call.
          if (auto e = CheckNames(collection, id); !e.empty()) return R::Failure(e);
          Answer a = c.Call("POST", "/v1/documents/get", {{"collection", collection}, {"id", id}});
          if (a.status != 200) return R::Failure("Could not read " + collection + "/" + id + ": " + ErrorOf(a));
          DocumentRef ref(self, collection, id);
          // fields is decoded whether or not exists is true, so the answer must carry a map there
          // in both cases.
          return R::Success(DocumentSnapshot(ref, a.body.value("exists", false), FieldsFrom(a.body["fields"])));
        },
        Finish<R>(std::move(done)));
  }

  void RunQuery(const std::string& collection, const std::vector<FieldFilter>& filters, QueryHandler done) override {
    using R = TaskResult<QuerySnapshot>;
    c_->Run<R>(
        [self = weak_from_this(), collection, filters](HostedConnection& c) -> R {
          if (collection.empty()) return R::Failure("The collection name is empty.");
          // Starts as an array, so a query without filters sends [] rather than null.
          Json fs = Json::array();
          for (const auto& f : filters) {
            if (f.field.empty()) return R::Failure("A query names an empty field.");
            fs.push_back({{"field", f.field}, {"value", ToWire(f.value)}});
          }
          Answer a = c.Call("POST", "/v1/documents/query", {{"collection", collection}, {"filters", fs}});
          if (a.status != 200) return R::Failure("Could not query " + collection + ": " + ErrorOf(a));
          std::vector<DocumentSnapshot> docs;
          for (const auto& d : a.body["documents"])
            docs.emplace_back(DocumentRef(self, collection, d["id"].get<std::string>()), true, FieldsFrom(d["fields"]));
          return R::Success(QuerySnapshot(std::move(docs)));
        },
        Finish<R>(std::move(done)));
  }

  void SetMerge(const std::string& collection, const std::string& id, DocMap fields, WriteHandler done) override {
    using R = TaskOutcome;
    // One id per write, kept across its attempts: the service applies it once.
    std::string requestId = GenerateId() + GenerateId();
    c_->Run<R>(
        [collection, id, fields = std::move(fields), requestId](HostedConnection& c) -> R {
          if (auto e = CheckNames(collection, id); !e.empty()) return R::Failure(e);
          if (fields.count("")) return R::Failure("A write to " + collection + "/" + id + " names an empty field.");
          Json wire;
          // Encoding can throw on text that is not valid UTF-8; here that becomes a failure naming
          // the document, and nothing is sent.
          try {
            wire = ToWire(DocValue(fields));
          } catch (const std::exception&) {
            return R::Failure("Could not save " + collection + "/" + id + ": a field holds text that is not valid UTF-8");
          }
          Answer a = c.Call("POST", "/v1/documents/write",
                            {{"collection", collection}, {"id", id}, {"fields", wire}, {"requestId", requestId}});
          if (a.status != 200) return R::Failure("Could not save " + collection + "/" + id + ": " + ErrorOf(a));
          return R::Success();
        },
        Finish<R>(std::move(done)));
  }

 private:
  // An empty result means both names are usable.
  static std::string CheckNames(const std::string& collection, const std::string& id) {
    if (collection.empty()) return "The collection name is empty.";
    if (id.empty()) return "The document id is empty (in collection \"" + collection + "\").";
    return {};
  }
  std::shared_ptr<HostedConnection> c_;
};
}  // namespace

HostedAuthService::HostedAuthService(std::shared_ptr<HostedConnection> connection)
    : connection_(std::move(connection)) {
  // The remembered parent, if the service still knows the token. Offline,
  // the remembered parent stays signed in and requests fail until it is back.
  connection_->Submit([](HostedConnection& c) {
    auto r = ReadSession(c.Settings().sessionFile);
    if (!r) return c.Restored(std::nullopt);
    // The token must be in place before the call, because Call reads it from the connection for
    // the header.
    c.UseToken(r->token);
    try {
      // One attempt: the login screen waits for this answer.
      Answer a = c.Call("GET", "/v1/session", nullptr, 1);
      // Only a 401 ends the remembered sign-in. Another status, such as 500, leaves r as read from
      // the file, just as a network failure does. A 200 updates the user, keeping the remembered
      // value for any key the answer lacks.
      if (a.status == 200) {
        r->user = {a.body.value("userId", r->user.userId), a.body.value("email", r->user.email)};
      } else if (a.status == 401) {
        Log::Info("The remembered sign-in has expired; the parent signs in again.");
        c.Forget();
        // Without this, Restored would bring back the refused token and its user.
        r.reset();
      }
    } catch (const std::exception& e) {
      Log::Warning(std::string("Could not check the remembered sign-in: ") + e.what());
    }
    c.Restored(std::move(r));
  });
}

namespace {
// Sends an address and password; every copy of the password is wiped,
// whether the call succeeds or throws.
Answer PostCredentials(HostedConnection& c, const char* path, const std::string& email, std::string& password) {
  Json body = {{"email", email}, {"password", password}};
  WipeText(password);
  // Declared after body, so it is destroyed first and its reference is still valid when it wipes.
  // Call wipes the serialised copy itself.
  WipeOnExit wipe{body["password"].get_ref<std::string&>()};
  return c.Call("POST", path, body);
}
}  // namespace

// Blocks the caller until the session check queued by the constructor has finished, which can take
// as long as one request.
std::optional<AuthUser> HostedAuthService::CurrentUser() { return connection_->WaitRestored(); }

void HostedAuthService::SignInWithEmailAndPassword(std::string email, std::string password, AuthHandler done) {
  using R = TaskResult<AuthUser>;
  connection_->Run<R>(
      [email = std::move(email), password = std::move(password)](HostedConnection& c) mutable -> R {
        Answer a = PostCredentials(c, "/v1/sessions", email, password);
        if (a.status != 200) return R::Failure(ErrorOf(a));
        Remembered r{a.body.value("token", ""), {a.body.value("userId", ""), a.body.value("email", "")}};
        if (a.body.contains("token")) WipeText(a.body["token"].get_ref<std::string&>());
        // Copied before r is moved into SignedIn, because the result still needs the user.
        AuthUser user = r.user;
        c.SignedIn(std::move(r));
        return R::Success(user);
      },
      [c = connection_, done = std::move(done)](R r) {
        // Runs before the caller's handler, so a handler that asks for CurrentUser gets the new
        // parent. The captured connection stays alive until then.
        if (r.IsSucceeded()) c->MakeCurrent(r.Value());
        if (done) done(r);
      });
}

void HostedAuthService::CreateUserWithEmailAndPassword(std::string email, std::string password, AuthHandler done) {
  using R = TaskResult<AuthUser>;
  connection_->Run<R>(
      [email = std::move(email), password = std::move(password)](HostedConnection& c) mutable -> R {
        Answer a = PostCredentials(c, "/v1/accounts", email, password);
        if (a.status != 200) return R::Failure(ErrorOf(a));
        // Creating an account does not sign in: no token is stored and the current user is
        // unchanged.
        return R::Success(AuthUser{a.body.value("userId", ""), a.body.value("email", "")});
      },
      Finish<R>(std::move(done)));
}

void HostedBackend::WaitForIdle() const {
  if (connection) connection->WaitForIdle();
}

HostedBackend OpenHostedBackend(const HostedSettings& settings, MainThreadQueue& queue) {
  // Needed before the random ids and wipes used here. It returns 1 when already initialised, so
  // only a negative value is a failure.
  if (sodium_init() < 0) throw std::runtime_error("the crypto library failed to start");
  HostedBackend b;
  b.connection = std::make_shared<HostedConnection>(queue, settings);
  b.store = std::make_shared<HostedDocumentStore>(b.connection);
  // Comes after the connection exists, since this constructor queues the session check on it
  // straight away.
  b.auth = std::make_shared<HostedAuthService>(b.connection);
  return b;
}

HostedBackendProvider::HostedBackendProvider(MainThreadQueue& queue, HostedSettings settings, BackendOptions options)
    : queue_(queue), settings_(std::move(settings)), options_(std::move(options)) {}

TaskResult<BackendOptions> HostedBackendProvider::ConfiguredOptions() {
  // Stops at the first empty setting, so with both apiKey and projectId missing the message names
  // apiKey.
  for (const auto& [name, value] : {std::pair{"applicationId", &options_.applicationId},
                                    std::pair{"apiKey", &options_.apiKey}, std::pair{"projectId", &options_.projectId}})
    if (value->empty()) return TaskResult<BackendOptions>::Failure(std::string("Backend setting \"") + name + "\" is missing");
  return TaskResult<BackendOptions>::Success(options_);
}

// Both arguments are ignored; the client is built from the provider's own hosted settings, with a
// new connection for each call.
BackendClients HostedBackendProvider::Create(const std::string&, const BackendOptions&) {
  HostedBackend b = OpenHostedBackend(settings_, queue_);
  connections_.push_back(b.connection);
  BackendClients c;
  c.db = b.store;
  c.auth = b.auth;
  return c;
}

void HostedBackendProvider::WaitForIdle() {
  for (auto& w : connections_)
    if (auto c = w.lock()) c->WaitForIdle();
}

}  // namespace bookar
