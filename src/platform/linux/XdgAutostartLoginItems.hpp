#pragma once

#include "platform/LoginItems.hpp"

#include <filesystem>

namespace quarn::linux_desktop {

// The login item as an XDG autostart entry: a desktop-entry file that starts `program` when the
// user's session begins. Registered means the file exists and is not marked Hidden.
class XdgAutostartLoginItems final : public LoginItems {
public:
    XdgAutostartLoginItems(std::filesystem::path entryFile, std::filesystem::path program);

    // "$XDG_CONFIG_HOME/autostart/<name>.desktop", with ~/.config when the variable is unset.
    static std::filesystem::path standardEntryPath(const std::string& name);

    // The program a login should start, given the running one (`self`). An installed program
    // names itself. A copy in `buildFolder` does not outlive it: it names the installed program,
    // first in the prefix the build was configured for (`configuredProgram`), else the first
    // executable of that name on `searchPath` (PATH's value) outside the build folder, else itself.
    static std::filesystem::path programToStart(const std::filesystem::path& self,
                                                const std::filesystem::path& buildFolder,
                                                const std::filesystem::path& configuredProgram,
                                                const std::string& searchPath);

    bool isEnabled() override;
    // Writes the entry afresh (a Hidden entry of the user's is replaced).
    void registerApp() override;
    void unregisterApp() override;

private:
    std::filesystem::path entryFile_;
    std::filesystem::path program_;
};

}  // namespace quarn::linux_desktop
