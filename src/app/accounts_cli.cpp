/*
 * Runs one account command for a parent's family, from its words on the command line to printed
 * text and an exit code. RunAccountsCommand sorts options from command words, loads the settings
 * and opens a Portal, then hands it to the function for that command. That function sends its
 * requests through Portal::Await, which turns the backend's callbacks into plain return values.
 * Passwords come from ReadPassword, and stored text passes through Escaped before it is printed.
 * Errors end in Fail or Usage, whose return values become the exit code.
 */
#include "app/accounts_cli.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "backends/hosted/hosted_backend.h"
#include "backends/sqlite/sqlite_backend.h"
#include "platform/format.h"

namespace bookar {

namespace {

// Standard input as the process got it; when a caller has replaced std::cin's
// buffer, the password is read from that instead of the terminal.
std::streambuf* const kProcessStdin = std::cin.rdbuf();

constexpr const char* kUsage =
    "usage: bookar accounts [--data DIR] [--config FILE] [--project DIR] COMMAND\n"
    "  create-parent EMAIL           create a parent account (password from the terminal or stdin)\n"
    "  add-child EMAIL NICKNAME      add a child to a parent\n"
    "  list-children EMAIL           list a parent's children\n"
    "  show-progress EMAIL           show each child's progress documents\n"
    "With the hosted backend, each command runs as the parent, who gives the password as for create-parent.\n";

// Declared ahead of its definition because Fail, just below, already needs it.
std::string Escaped(std::string_view text);

// Store errors may quote stored names: escaped like every printed text.
int Fail(const std::string& message) {
  std::cerr << "bookar accounts: " << Escaped(message) << "\n";
  return 1;
}

// An empty message prints the usage text alone. The 2 keeps a wrongly typed command apart from one
// that ran and failed, for which Fail returns 1.
int Usage(const std::string& message) {
  if (!message.empty()) std::cerr << "bookar accounts: " << message << "\n";
  std::cerr << kUsage;
  return 2;
}

// Drops one carriage return at the end, so "abc\r\n" and "abc\n" both give "abc". A last line
// without a line feed still counts; false means there was nothing left to read.
bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// From the terminal without echo (asked twice), else one line of standard input.
TaskResult<std::string> ReadPassword(const std::string& email, bool confirm = true) {
  using R = TaskResult<std::string>;
  bool terminal = std::cin.rdbuf() == kProcessStdin && ::isatty(STDIN_FILENO);
  if (!terminal) {
    std::string line;
    if (!ReadLine(line)) return R::Failure("no password on standard input");
    // An empty line succeeds as an empty password; only the end of the input fails. Piped input is
    // read once, whatever confirm says.
    return R::Success(std::move(line));
  }
  termios saved{};
  ::tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  // Only the echo is switched off, so the terminal still collects a whole line and the user can
  // correct it before pressing Enter.
  quiet.c_lflag &= ~tcflag_t(ECHO);
  // Prompts go to standard error, so standard output carries only results. TCSAFLUSH drops what
  // was typed but not yet read, so keys pressed before the prompt do not become part of the
  // password.
  auto ask = [&](const char* prompt, std::string& out) {
    std::cerr << prompt << std::flush;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // The result is kept rather than returned at once, because the terminal must get its saved
    // settings back even when the input has ended.
    bool ok = ReadLine(out);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the line is ended here.
    std::cerr << "\n";
    return ok;
  };
  std::string first, second;
  if (!ask(("Password for " + email + ": ").c_str(), first)) return R::Failure("no password given");
  // A sign-in needs no second prompt, since a mistyped password is simply refused. For a new
  // account a typing error would be stored, hence the repeat.
  if (!confirm) return R::Success(std::move(first));
  if (!ask("Repeat the password: ", second)) return R::Failure("no password given");
  if (first != second) return R::Failure("the two passwords differ");
  return R::Success(std::move(first));
}

// The store and accounts of either backend. The embedded one is the portal's
// stand-in and looks parents up by address; the hosted service serves a
// family only to its signed-in parent, so there each command signs in.
class Portal {
 public:
  // Fills exactly one of sqlite_ and hosted_, and the other methods tell the backend by which one
  // is set. Any backend name other than "hosted" opens the embedded store. Completions of either
  // arrive through queue_.
  explicit Portal(const SqliteSettings& settings) {
    if (settings.backend == "hosted") {
      HostedSettings h;
      h.serviceUrl = settings.serviceUrl;  // no session file: nothing is remembered
      hosted_.emplace(OpenHostedBackend(h, queue_));
      store_ = hosted_->store;
      auth_ = hosted_->auth;
    } else {
      sqlite_.emplace(OpenSqliteBackend(settings, queue_));
      store_ = sqlite_->store;
      auth_ = sqlite_->auth;
    }
  }
  // The shared handles go before the backends they came from. The queue is drained last, so
  // completions posted while a backend closes are still handed over.
  ~Portal() {
    store_.reset();
    auth_.reset();
    sqlite_.reset();
    hosted_.reset();
    queue_.Drain();
  }

  // Only the embedded backend reports here. With the hosted one the text is empty, and a failure
  // shows in the result of the first request.
  std::string OpenError() const { return sqlite_ ? sqlite_->OpenError() : std::string(); }

  // Runs one request to its end: the worker finishes it, the queue hands over
  // the completion. Bounded, in case a handler starts further requests.
  template <typename R, typename Start>
  R Await(Start start) {
    std::optional<R> out;
    start([&](const R& r) { out = r; });
    // Each round lets the worker finish and then runs the posted completions; a completion that
    // starts another request needs a further round. If start answers at once, as Parent does when
    // no password can be read, out is already set and the loop is skipped.
    for (int i = 0; !out && i < 100; ++i) {
      if (sqlite_) sqlite_->WaitForIdle();
      if (hosted_) hosted_->WaitForIdle();
      queue_.Drain();
    }
    return out ? *out : R::Failure("the request did not finish");
  }

  // The parent's account.
  TaskResult<AuthUser> Parent(const std::string& email) {
    // The embedded store finds the account by address and asks for no password. The hosted service
    // has to sign the parent in, which also gives the later queries of this Portal their session.
    auto r = Await<TaskResult<AuthUser>>([&](auto done) {
      if (sqlite_) return sqlite_->auth->FindUserByEmail(email, done);
      TaskResult<std::string> password = ReadPassword(email, /*confirm=*/false);
      if (!password) return done(TaskResult<AuthUser>::Unsucceeded(password));
      auth_->SignInWithEmailAndPassword(email, std::move(password).Value(), done);
    });
    // Only the error that contains kNoSuchUserText is reworded to name the address. Success and
    // other failures go back unchanged.
    if (r.IsSucceeded() || r.ErrorText().find(kNoSuchUserText) == std::string::npos) return r;
    return TaskResult<AuthUser>::Failure("unknown parent: there is no account with the e-mail address " + email);
  }

  // The parameter type is written as bookar::Query because inside this class the plain name Query
  // means this method.
  TaskResult<QuerySnapshot> Query(const bookar::Query& q) {
    return Await<TaskResult<QuerySnapshot>>([&](auto done) { q.GetSnapshot(done); });
  }

  DocumentStore& Store() { return *store_; }
  AuthService& Auth() { return *auth_; }

 private:
  // Declared first so that it is built before the backends that receive it and destroyed after
  // them.
  MainThreadQueue queue_;
  std::optional<SqliteBackend> sqlite_;
  std::optional<HostedBackend> hosted_;
  std::shared_ptr<DocumentStore> store_;
  std::shared_ptr<AuthService> auth_;
};

// Stored text may come from any client. Printed, it stays on its line and
// sends the terminal nothing but text: a backslash, tab, line feed and
// carriage return are written as \\ \t \n \r, other control characters and
// bytes that are not UTF-8 as \xHH, and C1 controls (U+0080 to U+009F) as
// \u00HH.
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Writes the prefix and the low byte of v as two hex digits: 0x1B with the prefix \x becomes
  // \x1b.
  auto hex = [&](const char* prefix, unsigned v) {
    out += prefix;
    out += kHex[(v >> 4) & 0xF];
    out += kHex[v & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F) hex("\\x", c);
          else out += char(c);
      }
      ++i;
      continue;
    }
    // One UTF-8 sequence: its length, and the smallest code point it may hold
    // (longer forms of smaller ones are not UTF-8).
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Takes the code point bits of the lead byte: five, four or three of them for lengths two,
    // three and four. For the bytes C3 A9 this gives 3, and the loop below makes it (3 << 6) |
    // 0x29 = 0xE9. With n at 0 the value is not used.
    char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // it.
    bool ok = n != 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      auto t = static_cast<unsigned char>(text[i + k]);
      ok = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Catches sequences that are longer than needed. E0 81 81 decodes to 0x41, which is below the
    // 0x800 required of three bytes, so it is not accepted as the letter A.
    char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    // The upper limit matters for lead byte F4: F4 90 80 80 decodes to 0x110000, one past the last
    // code point. Surrogates are not valid in UTF-8 either.
    ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok) {
      // Only the lead byte is written off and decoding resumes at the next one, so E2 followed by
      // the letter A gives \xe2 and then A.
      hex("\\x", c);
      ++i;
    } else if (cp <= 0x9F) {
      hex("\\u00", unsigned(cp));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The collection name is printed as it is because the caller passes its own literals. The id,
// field names and values come from the store and are escaped.
void PrintDocument(const char* collection, const DocumentSnapshot& doc) {
  std::cout << "  " << collection << " " << Escaped(doc.Id()) << "\n";
  for (const auto& [name, value] : doc.ToMap())
    std::cout << "    " << Escaped(name) << ": " << Escaped(ToText(value)) << "\n";
}

int CreateParent(Portal& portal, const std::string& email) {
  TaskResult<std::string> password = ReadPassword(email);
  if (!password) return Fail(password.ErrorText());
  // The password is moved out inside the callback, which works because Await calls start exactly
  // once.
  auto r = portal.Await<TaskResult<AuthUser>>([&](auto done) {
    portal.Auth().CreateUserWithEmailAndPassword(email, std::move(password).Value(), done);
  });
  if (!r.IsSucceeded()) return Fail(r.ErrorText());
  std::cout << "Created parent " << Escaped(r.Value().email) << " (user id " << Escaped(r.Value().userId)
            << ").\n";
  return 0;
}

int AddChild(Portal& portal, const std::string& email, const std::string& nickname) {
  // Checked before the parent is looked up, so an empty nickname fails without a password prompt.
  if (nickname.empty()) return Fail("the nickname is empty");
  TaskResult<AuthUser> parent = portal.Parent(email);
  if (!parent) return Fail(parent.ErrorText());
  // The reference has its id before anything is written, and that same id is printed once the
  // write has succeeded.
  DocumentRef child = portal.Store().Collection("ChildInfo").Document();
  auto w = portal.Await<TaskOutcome>([&](auto done) {
    child.SetMerge({{"ParentId", parent.Value().userId}, {"ChildNick", nickname}}, done);
  });
  if (!w.IsSucceeded()) return Fail(w.ErrorText());
  std::cout << "Added child " << Escaped(nickname) << " (child id " << Escaped(child.Id()) << ") to "
            << Escaped(parent.Value().email) << ".\n";
  return 0;
}

// Finds children by the ParentId that AddChild stores; both must use the same field name.
TaskResult<QuerySnapshot> Children(Portal& portal, const AuthUser& parent) {
  return portal.Query(portal.Store().Collection("ChildInfo").WhereEqualTo("ParentId", parent.userId));
}

std::string Nick(const DocumentSnapshot& child) {
  // A child document may lack the field, in which case Field gives null and a placeholder is
  // shown.
  const DocValue* v = child.Field("ChildNick");
  return v ? ToText(*v) : std::string("(no nickname)");
}

// The parent and their children.
TaskResult<std::pair<AuthUser, QuerySnapshot>> ParentAndChildren(Portal& portal, const std::string& email) {
  using R = TaskResult<std::pair<AuthUser, QuerySnapshot>>;
  TaskResult<AuthUser> parent = portal.Parent(email);
  if (!parent) return R::Unsucceeded(parent);
  TaskResult<QuerySnapshot> children = Children(portal, parent.Value());
  if (!children) return R::Unsucceeded(children);
  // A parent without children is not an error: the note is printed here, the callers' loops find
  // nothing, and the command returns 0.
  if (children.Value().Empty()) std::cout << Escaped(parent.Value().email) << " has no children yet.\n";
  return R::Success({std::move(parent).Value(), std::move(children).Value()});
}

// Prints the id and the nickname with a tab between them. Escaped turns a tab inside stored text
// into \t, so the one real tab on a line always separates the two.
int ListChildren(Portal& portal, const std::string& email) {
  auto found = ParentAndChildren(portal, email);
  if (!found) return Fail(found.ErrorText());
  for (const auto& c : found.Value().second.Documents())
    std::cout << Escaped(c.Id()) << "\t" << Escaped(Nick(c)) << "\n";
  return 0;
}

int ShowProgress(Portal& portal, const std::string& email) {
  auto found = ParentAndChildren(portal, email);
  if (!found) return Fail(found.ErrorText());
  // These names refer into found, which must stay alive through the loop.
  const auto& [parent, children] = found.Value();
  for (const auto& c : children.Documents()) {
    std::cout << Escaped(Nick(c)) << " (child id " << Escaped(c.Id()) << ")\n";
    bool any = false;
    // Progress lies in two collections, so each child takes two queries, both limited to this
    // parent and this child.
    for (const char* collection : {"AppProgress", "AppExpProgress"}) {
      auto r = portal.Query(portal.Store()
                                .Collection(collection)
                                .WhereEqualTo("ParentId", parent.userId)
                                .WhereEqualTo("ChildId", c.Id()));
      // One failed query ends the command with 1, although children handled earlier have already
      // been printed.
      if (!r.IsSucceeded()) return Fail(r.ErrorText());
      for (const auto& doc : r.Value().Documents()) {
        PrintDocument(collection, doc);
        any = true;
      }
    }
    // Said only when both collections were empty for this child; any starts afresh with each
    // child.
    if (!any) std::cout << "  no progress yet\n";
  }
  return 0;
}

}  // namespace

int RunAccountsCommand(const std::vector<std::string>& args) {
  SettingsSources sources;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help is answered as soon as the word is reached, before settings are loaded. As the value of
    // an option, as in "--data help", it is an ordinary word.
    if (a == "--help" || a == "-h" || a == "help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--data" || a == "--config" || a == "--project") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      // Moves past the value so that it is not read as a command word. The value is taken whatever
      // it looks like, and a repeated option keeps its last value.
      const std::string& v = args[++i];
      if (a == "--data") sources.dataDir = v;
      else if (a == "--config") sources.configFile = v;
      else sources.projectDir = v;
    } else if (a.rfind("--", 0) == 0) {
      return Usage("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return Usage("no command given");
  const std::string& cmd = words[0];
  // Counts the command word itself: add-child with its e-mail address and nickname makes 3, the
  // others 2. The message below therefore reports want - 1.
  std::size_t want = cmd == "add-child" ? 3 : 2;
  if (cmd != "create-parent" && cmd != "add-child" && cmd != "list-children" && cmd != "show-progress")
    return Usage("unknown command " + cmd);
  if (words.size() != want) return Usage(cmd + " takes " + std::to_string(want - 1) + " argument(s)");

  // Reached only with a well-formed command line, so a typing error never opens the store.
  auto settings = LoadSqliteSettings(sources);
  if (!settings.IsSucceeded()) return Fail(settings.ErrorText());
  Portal portal(settings.Value());
  if (std::string e = portal.OpenError(); !e.empty()) return Fail(e);

  // The count check above is what makes words[1], and words[2] for add-child, valid here.
  if (cmd == "create-parent") return CreateParent(portal, words[1]);
  if (cmd == "add-child") return AddChild(portal, words[1], words[2]);
  if (cmd == "list-children") return ListChildren(portal, words[1]);
  return ShowProgress(portal, words[1]);
}

}  // namespace bookar
