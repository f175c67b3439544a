#pragma once
// Per-user folders outside the book project: where the account store, its
// remembered session and other per-user files live.
#include <filesystem>
#include <string_view>

namespace bookar {

// A name that is used as one file or folder name inside the data folder (a
// book's appName, a backend's projectId): 1 to 64 letters, digits, '-', '_'
// or '.', not starting with '.', so it cannot point anywhere else.
bool IsPlainFileName(std::string_view name);
inline constexpr const char* kPlainFileNameRule =
    "1 to 64 letters, digits, '-', '_' or '.', not starting with '.'";

// $BOOKAR_DATA_DIR if set, else $XDG_DATA_HOME/bookar, else
// ~/.local/share/bookar. Created (owner-only) if missing; throws
// std::runtime_error naming the folder when it cannot be made.
std::filesystem::path UserDataFolder();

// $XDG_CONFIG_HOME/bookar, else ~/.config/bookar. Not created.
std::filesystem::path UserConfigFolder();

}  // namespace bookar
