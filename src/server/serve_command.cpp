// `bookar serve`: the hosted accounts service (docs/hosted.md).
#include <libpq-fe.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/serve_command.h"
#include "server/service.h"

namespace bookar::server {

namespace {
const char* kServeUsage =
    "usage: bookar serve --db CONNINFO --listen HOST:PORT [--migrate-db CONNINFO] [--tls-cert FILE --tls-key FILE]\n"
    "                    [--portal DIR] [--pool N] [--session-days N]\n"
    "  CONNINFO is a libpq connection string without a password (use ~/.pgpass or PGPASSFILE).\n";

// A password in a connection string would show in the process list.
bool HasPassword(const std::string& conninfo, std::string& error) {
  char* err = nullptr;
  // Only parses the text and connects to nothing. Text that cannot be parsed also returns true,
  // since the caller treats true as a refusal and prints the error.
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    error = err ? err : "cannot be read";
    if (err) PQfreemem(err);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return true;
  }
  bool has = false;
  // The list names every option libpq knows, with a null value for those not given, and ends at a
  // null keyword.
  for (auto* o = opts; o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val && *o->val) has = true;
  PQconninfoFree(opts);
  if (has) error = "holds a password; put it in ~/.pgpass or the file PGPASSFILE names";
  return has;
}
}  // namespace

// Returns 0 after --help or a normal stop, 1 when the service cannot start or run, and 2 for bad
// arguments.
int RunServeCommand(const std::vector<std::string>& args, const std::string& defaultPortal) {
  ServiceSettings settings;
  std::string listen, cert, key;
  settings.portalDir = defaultPortal;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value, so the loop does not read it as an option; null when the option is
    // the last argument.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    const std::string* v = nullptr;
    if (a == "--help") {
      std::cout << kServeUsage;
      return 0;
    }
    if (a == "--db" || a == "--migrate-db" || a == "--listen" || a == "--tls-cert" || a == "--tls-key" ||
        a == "--portal" || a == "--pool" || a == "--session-days") {
      if (!(v = value())) {
        std::cerr << "bookar serve: " << a << " needs a value\n" << kServeUsage;
        return 2;
      }
    } else {
      std::cerr << "bookar serve: unknown option " << a << "\n" << kServeUsage;
      return 2;
    }
    try {
      if (a == "--db") settings.conninfo = *v;
      if (a == "--migrate-db") settings.migrateConninfo = *v;
      if (a == "--listen") listen = *v;
      if (a == "--tls-cert") cert = *v;
      if (a == "--tls-key") key = *v;
      if (a == "--portal") settings.portalDir = *v;
      if (a == "--pool") settings.poolSize = std::stoi(*v);
      // Days become seconds: 30 gives 2592000. Zero days gives 0 and is refused by the 60-second
      // minimum below.
      if (a == "--session-days") settings.sessionSeconds = std::stoll(*v) * 86400;
    } catch (const std::exception&) {
      std::cerr << "bookar serve: " << a << " needs a number\n";
      return 2;
    }
  }
  // The last colon splits host from port, so "[::1]:8080" gives "[::1]" and "8080". A missing
  // --listen has no colon and ends in the usage text.
  auto colon = listen.rfind(':');
  if (settings.conninfo.empty() || colon == std::string::npos || (cert.empty() != key.empty()) ||
      settings.poolSize < 1 || settings.sessionSeconds < 60) {
    std::cerr << kServeUsage;
    return 2;
  }
  for (const std::string* c : {&settings.conninfo, &settings.migrateConninfo}) {
    std::string error;
    if (!c->empty() && HasPassword(*c, error)) {
      std::cerr << "bookar serve: the connection string " << error << "\n";
      return 2;
    }
  }
  std::string host = listen.substr(0, colon);
  // The brackets only set an IPv6 address apart from the port; binding takes the bare "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = 0;
  try {
    port = std::stoi(listen.substr(colon + 1));
  } catch (const std::exception&) {
    port = -1;
  }
  // Port 0 is allowed: Bind then picks a free port, and the line printed below shows which.
  // Unreadable text arrives here as -1.
  if (port < 0 || port > 65535) {
    std::cerr << "bookar serve: bad port in --listen " << listen << "\n";
    return 2;
  }

  // SIGINT and SIGTERM stop the service; they are taken by one thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before any thread is started, because new threads inherit this mask. A thread
  // without it could take the signal and end the process at once, without a clean stop.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a client that has gone away then returns an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    AccountService service(settings);
    // Declared after the service it refers to, so it is destroyed first.
    HttpService http(service, cert, key);
    int bound = http.Bind(host, port);
    if (bound < 0) {
      std::cerr << "bookar serve: cannot listen on " << listen << "\n";
      return 1;
    }
    std::cout << "bookar serve: listening on " << host << ":" << bound << (cert.empty() ? "" : " (TLS)") << std::endl;
    std::thread stopper([&] {
      int sig = 0;
      // Takes a blocked signal even if it arrived before this thread got here; Stop then makes
      // Listen return in the main thread.
      sigwait(&stopSignals, &sig);
      http.Stop();
    });
    http.Listen();
    // Listen ended without a signal (an error): wake the stopper.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // After a normal stop the extra SIGTERM stays blocked and unused in the stopper, so the join
    // returns either way. A thread still joinable at its destructor would end the process.
    stopper.join();
    std::cout << "bookar serve: stopped" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "bookar serve: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace bookar::server
