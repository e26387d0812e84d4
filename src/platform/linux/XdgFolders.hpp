#pragma once

#include <filesystem>
#include <optional>

namespace quarn::linux_desktop::XdgFolders {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config, else ".config".
std::filesystem::path configHome();

// The user's folder for state kept across runs, such as logs: $XDG_STATE_HOME when it is an
// absolute path, else ~/.local/state. None without an absolute HOME either: a relative folder
// would put the state under whatever folder the program was started in.
std::optional<std::filesystem::path> stateHome();

}  // namespace quarn::linux_desktop::XdgFolders
