#pragma once
// Per-user folders outside the book project: where the account store, its
// remembered session and other per-user files live.
#include <filesystem>

namespace bookar {

// $BOOKAR_DATA_DIR if set, else $XDG_DATA_HOME/bookar, else
// ~/.local/share/bookar. Created (owner-only) if missing; throws
// std::runtime_error naming the folder when it cannot be made.
std::filesystem::path UserDataFolder();

// $XDG_CONFIG_HOME/bookar, else ~/.config/bookar. Not created.
std::filesystem::path UserConfigFolder();

}  // namespace bookar
