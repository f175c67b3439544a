#pragma once
#include <string>
#include <vector>

namespace bookar {
// `bookar serve ...`: runs the hosted accounts service until SIGINT or SIGTERM.
int RunServeCommand(const std::vector<std::string>& args);
}  // namespace bookar
