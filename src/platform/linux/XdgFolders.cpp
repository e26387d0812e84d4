/*
 * Chooses base folders from environment variables, read anew on each call, going on to the next
 * choice when one is unusable. configHome and stateHome only build paths; runtimeFolder also has
 * its candidates checked by checkPrivateFolder and takes the first without a fault.
 */
#include "platform/linux/XdgFolders.hpp"

#include <cstdlib>

namespace quarn::linux_desktop::XdgFolders {

namespace {

constexpr const char* kSharedTemporaryFolder = "/tmp";

std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value fails this test too, as its first character is the terminator.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path configHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    // Without either variable the path is relative and depends on the working directory.
    return ".config";
}

std::optional<std::filesystem::path> stateHome()
{
    if (auto xdg = absoluteVariable("XDG_STATE_HOME")) return xdg;
    if (auto home = absoluteVariable("HOME")) return *home / ".local" / "state";
    return std::nullopt;
}

RuntimeFolder runtimeFolder(const std::string& fallbackName)
{
    RuntimeFolder chosen;
    if (auto session = absoluteVariable("XDG_RUNTIME_DIR")) {
        const std::optional<FolderFault> fault = checkPrivateFolder(*session, false);
        if (!fault) {
            chosen.folder = session;
            return chosen;
        }
        chosen.refused.emplace_back(*session, *fault);
    }
    const std::filesystem::path shared = absoluteVariable("TMPDIR").value_or(kSharedTemporaryFolder);
    const std::filesystem::path own = shared / fallbackName;
    // When this candidate fails too, folder is not assigned, and refused holds the fault of each
    // folder checked.
    if (const std::optional<FolderFault> fault = checkPrivateFolder(own, true))
        chosen.refused.emplace_back(own, *fault);
    else chosen.folder = own;
    return chosen;
}

}  // namespace quarn::linux_desktop::XdgFolders
