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

    bool isEnabled() override;
    // Writes the entry afresh (a Hidden entry of the user's is replaced).
    void registerApp() override;
    void unregisterApp() override;

private:
    std::filesystem::path entryFile_;
    std::filesystem::path program_;
};

}  // namespace quarn::linux_desktop
