#pragma once

#include "platform/InputAccess.hpp"

#include <string>
#include <vector>

namespace quarn::sim {

// The simulated desktop's input access: both kinds granted unless the test refuses one. Every
// request, prompt and opened settings anchor is counted, as the user would see them.
class SimInputAccess final : public InputAccess {
public:
    bool canListen(bool request) override;
    bool canControl(bool prompt) override;
    bool hasPrivacySettings() const override { return privacySettings; }
    bool openPrivacySettings(const std::string& anchor) override;

    // Test controls. Like X11, the simulated desktop has no privacy settings unless the test
    // gives it some.
    bool listenGranted = true;
    bool controlGranted = true;
    bool privacySettings = false;

    int listenRequests() const { return listenRequests_; }
    int controlPrompts() const { return controlPrompts_; }
    const std::vector<std::string>& openedSettings() const { return openedSettings_; }

private:
    int listenRequests_ = 0;
    int controlPrompts_ = 0;
    std::vector<std::string> openedSettings_;
};

}  // namespace quarn::sim
