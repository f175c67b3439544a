#pragma once
// Reads JSON text and files. Every problem becomes a LoadError naming the
// file and where in it: the line and column of a syntax error, the JSON path
// of a number too large for a double or of nesting deeper than kMaxJsonDepth
// (deeper documents would overflow the stack of whatever walks them).
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/load_context.h"
#include "platform/file_read.h"

namespace bookar {

// Arrays and objects inside one another, counting the outermost: a scene's
// objects may be nested about half as deep (an object and its "children").
inline constexpr std::size_t kMaxJsonDepth = 256;

// False with `where` (a JSON path, or "line L, column C") and `reason`.
bool ParseJsonText(const std::string& text, nlohmann::json& out, std::string& where, std::string& reason);

// The same, with a problem as a LoadError of the file `shown`.
bool ReadJsonText(const std::string& text, const std::string& shown, nlohmann::json& out,
                  std::vector<LoadError>& errors);

// A regular file of at most `maxBytes`; `shownName` (default: the file's
// name) is the file named in errors.
bool ReadJsonFile(const std::string& file, nlohmann::json& out, std::vector<LoadError>& errors,
                  const std::string& shownName = "", std::size_t maxBytes = kMaxJsonFileBytes);

}  // namespace bookar
