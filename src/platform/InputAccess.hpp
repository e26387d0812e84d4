#pragma once

#include <string>

namespace quarn {

// Whether the desktop lets this application watch and post input, which phone control needs
// (watching the mouse and keyboard, and posting the phone's touches as the computer's input).
// On X11 the "permission" is the server's input extensions: XInput 2 for watching, XTest for
// posting. Without them the event tap is not started and the user is told what is missing.
//
// Contract: main thread only. The answers may change while the program runs (the user grants
// access, or the program is pointed at another server); every call asks afresh.
class InputAccess {
public:
    virtual ~InputAccess() = default;

    // Watching input. `request` also asks the user for it where the desktop prompts (the
    // first time only); the answer is the state before the user has decided.
    virtual bool canListen(bool request) = 0;

    // Posting input and controlling other applications. `prompt` likewise asks the user.
    virtual bool canControl(bool prompt) = 0;

    // Whether the desktop has privacy settings where the user grants these (X11 has none: the
    // server has the extensions or not). Without them nothing offers to open them.
    virtual bool hasPrivacySettings() const = 0;

    // Opens the desktop's privacy settings at `anchor` (a section such as
    // "Privacy_Accessibility"). False when this desktop has no such place; nothing opens then.
    virtual bool openPrivacySettings(const std::string& anchor) = 0;
};

}  // namespace quarn
