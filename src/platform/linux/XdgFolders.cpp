#include "platform/linux/XdgFolders.hpp"

#include <cstdlib>

namespace quarn::linux_desktop::XdgFolders {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path configHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    return ".config";
}

std::optional<std::filesystem::path> stateHome()
{
    if (auto xdg = absoluteVariable("XDG_STATE_HOME")) return xdg;
    if (auto home = absoluteVariable("HOME")) return *home / ".local" / "state";
    return std::nullopt;
}

}  // namespace quarn::linux_desktop::XdgFolders
