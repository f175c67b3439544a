#pragma once
// Reads a JSON file; a missing file or a syntax error becomes a LoadError
// naming the file and the line and column.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/load_context.h"

namespace bookar {

bool ReadJsonFile(const std::string& file, nlohmann::json& out, std::vector<LoadError>& errors,
                  const std::string& shownName = "");

}  // namespace bookar
