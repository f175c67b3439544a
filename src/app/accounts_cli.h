#pragma once
// `bookar accounts ...`: the stand-in for the parent portal, the other client
// of the account store. Creates parents and children and shows progress.
#include <string>
#include <vector>

namespace bookar {

// `args` are the words after `bookar accounts`. Output on standard output,
// errors on standard error; returns the exit code (0 done, 1 failed, 2 usage).
int RunAccountsCommand(const std::vector<std::string>& args);

}  // namespace bookar
