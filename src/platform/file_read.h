#pragma once
// Reads a whole file that the runtime was handed (a book's JSON, tracker data,
// stored preferences, a script). Only regular files are read, and only up to
// a size that fits the kind of file: a FIFO would block the run for ever, a
// device such as /dev/zero would read until memory runs out, and a folder
// would read as an empty file.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/task_result.h"

namespace bookar {

// Size limits by kind of file.
inline constexpr std::size_t kMaxJsonFileBytes = 64u << 20;      // book.json, assets.json, scenes
inline constexpr std::size_t kMaxSettingsFileBytes = 1u << 20;   // preferences.json and the like
inline constexpr std::size_t kMaxScriptFileBytes = 16u << 20;    // run scripts
inline constexpr std::size_t kMaxTrackerListBytes = 16u << 20;   // tracker data .xml
inline constexpr std::size_t kMaxTrackerDataBytes = 1u << 30;    // tracker data .dat
inline constexpr std::size_t kMaxPictureFileBytes = 256u << 20;  // a texture or page picture

// The file's bytes, or a failure saying why ("no such file", "a folder, not a
// file", "a FIFO, not a regular file", "too large: 70 MB, at most 64 MB",
// ...); the caller names the file.
TaskResult<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace bookar
