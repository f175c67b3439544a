#pragma once
#include <string>
#include <vector>

namespace bookar::server {
// `bookar serve ...`: runs the hosted accounts service until SIGINT or
// SIGTERM. `defaultPortal`: the portal's folder when --portal is not given.
int RunServeCommand(const std::vector<std::string>& args, const std::string& defaultPortal);
}  // namespace bookar::server
