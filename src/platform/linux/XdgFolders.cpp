#include "platform/linux/XdgFolders.hpp"

#include <cstdlib>

namespace quarn::linux_desktop::XdgFolders {

std::filesystem::path configHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    return ".config";
}

}  // namespace quarn::linux_desktop::XdgFolders
