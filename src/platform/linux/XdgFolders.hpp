#pragma once

#include <filesystem>

namespace quarn::linux_desktop::XdgFolders {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config, else ".config".
std::filesystem::path configHome();

}  // namespace quarn::linux_desktop::XdgFolders
