// The bookar runner: runs, validates and evaluates book projects.
#include <iostream>
#include <string>
#include <vector>

#include "app/accounts_cli.h"
#include "app/runner.h"
#include "app/tracker_cli.h"
#include "app/view.h"
#include "server/serve_command.h"

namespace {
const char* kUsage =
    "usage:\n"
    "  bookar run PROJECT [--scene NAME] [--script FILE] [--seconds S] [--step DT] [--log FILE] [--dump FILE]\n"
    "             [--dump-at T:FILE ...] [--camera SOURCE] [--render-size WxH] [--screenshot T:FILE ...]\n"
    "             [--record FILE.mp4]\n"
    "  bookar view PROJECT [--scene NAME] [--camera SOURCE] [--size WxH]\n"
    "  bookar validate PROJECT\n"
    "  bookar accounts create-parent|add-child|list-children|show-progress ...\n"
    "  bookar tracker build|eval|compose|video|track ...\n"
    "  bookar serve --db CONNINFO --listen HOST:PORT [--tls-cert F --tls-key F] ...\n";
}

namespace {
// Declared here so that main can call it; the definition follows in the same unnamed namespace.
int Main(const std::vector<std::string>& args);
}

// Whatever stops a command, the log written so far reaches its reader.
int main(int argc, char** argv) {
  // Stays 1 if an exception cuts Main short, so an internal error ends like any failed command.
  int status = 1;
  try {
    // Leaves out the program's own name, so args[0] in Main is the command.
    status = Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    // Flushed before the error is written, so the log comes first when both streams go to the same
    // place.
    std::cout.flush();
    std::cerr << "bookar: stopped by an internal error: " << e.what() << "\n";
  } catch (...) {
    std::cout.flush();
    std::cerr << "bookar: stopped by an internal error\n";
  }
  std::cout.flush();
  return status;
}

namespace {
int Main(const std::vector<std::string>& args) {
  // Both cases print the same text, but a call without arguments is a mistake and returns 2, while
  // asking for help returns 0.
  if (args.empty() || args[0] == "--help" || args[0] == "help") {
    std::cerr << kUsage;
    return args.empty() ? 2 : 0;
  }
  std::string command = args[0];
  // Each command gets only the words after its name and parses them itself.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "run") {
    bookar::TaskResult<bookar::RunOptions> options = bookar::ParseRunOptions(rest);
    if (!options) {
      std::cerr << "bookar run: " << options.ErrorText() << "\n";
      return 2;
    }
    bookar::BookRunner runner(std::move(options).Value(), std::cout);
    // A run that cannot be prepared returns 1, apart from the 2 for options that do not parse.
    if (!runner.Prepare()) return 1;
    return runner.Run();
  }
  if (command == "view") {
    bookar::TaskResult<bookar::ViewOptions> options = bookar::ParseViewOptions(rest);
    if (!options) {
      std::cerr << "bookar view: " << options.ErrorText() << "\n";
      return 2;
    }
    return bookar::RunView(options.Value(), std::cout);
  }
  if (command == "validate") {
    // Takes exactly one project, so both a missing and an extra word are usage errors.
    if (rest.size() != 1) {
      std::cerr << "usage: bookar validate PROJECT\n";
      return 2;
    }
    return bookar::ValidateBook(rest[0], std::cout);
  }
  // The remaining commands check their own words and choose their own exit codes.
  if (command == "accounts") return bookar::RunAccountsCommand(rest);
  if (command == "tracker") return bookar::RunTrackerCommand(rest);
  if (command == "serve") return bookar::server::RunServeCommand(rest, BOOKAR_PORTAL_DIR);
  std::cerr << "bookar: unknown command '" << command << "'\n" << kUsage;
  return 2;
}
}  // namespace
