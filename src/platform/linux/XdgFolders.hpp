#pragma once

#include "platform/linux/PrivateFolder.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::linux_desktop::XdgFolders {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config, else ".config".
std::filesystem::path configHome();

// The user's folder for state kept across runs, such as logs: $XDG_STATE_HOME when it is an
// absolute path, else ~/.local/state. None without an absolute HOME either: a relative folder
// would put the state under whatever folder the program was started in.
std::optional<std::filesystem::path> stateHome();

// The folder for the user's sockets, and the folders passed over on the way, each with why.
struct RuntimeFolder {
    // None when no folder was safe.
    std::optional<std::filesystem::path> folder;
    std::vector<std::pair<std::filesystem::path, FolderFault>> refused;
};

// The session's $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user's own;
// else the folder `fallbackName` in $TMPDIR (or /tmp), made when missing. That folder is shared
// by every user, so what stands at the name is checked like the session's (see
// checkPrivateFolder): another user may have put something there first.
RuntimeFolder runtimeFolder(const std::string& fallbackName);

}  // namespace quarn::linux_desktop::XdgFolders
