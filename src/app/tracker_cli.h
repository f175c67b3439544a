#pragma once
// `bookar tracker ...`: builds, evaluates and tries out a book's tracker data.
#include <string>
#include <vector>

namespace bookar {

// args: the words after `bookar tracker`. Prints its messages and returns the
// process exit status.
int RunTrackerCommand(const std::vector<std::string>& args);

}  // namespace bookar
