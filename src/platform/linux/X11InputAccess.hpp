#pragma once

#include "platform/InputAccess.hpp"
#include "platform/SystemLog.hpp"
#include "platform/linux/X11Connection.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quarn::linux_desktop {

// Input access on X11: watching needs XInput 2, posting needs XTest. The server either has them
// or not; there is nothing to grant and no settings to open, so a missing extension is written
// to the system log (once per kind) for the user to find. Without an X server at all neither is
// there, and nothing is written: the program has told the user that it runs without one.
class X11InputAccess final : public InputAccess {
public:
    X11InputAccess(std::shared_ptr<SystemLog> systemLog, std::string displayName = {});

    bool canListen(bool request) override;
    bool canControl(bool prompt) override;
    bool hasPrivacySettings() const override { return false; }
    bool openPrivacySettings(const std::string& anchor) override;

private:
    // Whether the server has the extension; none without a server.
    std::optional<bool> hasExtension(const char* name);

    std::shared_ptr<SystemLog> systemLog_;
    X11Connection connection_;
    bool listenReported_ = false;
    bool controlReported_ = false;
};

}  // namespace quarn::linux_desktop
