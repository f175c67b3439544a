// The bookar runner: runs, validates and evaluates book projects.
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: bookar run|validate|demo|accounts|tracker ...\n";
    return 2;
  }
  std::cerr << "bookar: unknown command '" << args[0] << "'\n";
  return 2;
}
