#pragma once

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

// An X server on the dummy video driver, for tests that need real RandR outputs (DUMMY0 to
// DUMMY15) that can be given modes, placed, mirrored and switched off with xrandr. It picks a
// free display number itself and is stopped when the object goes.
class XorgDummyServer {
public:
    XorgDummyServer();
    ~XorgDummyServer();

    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    // False when the server did not come up; `log()` then tells why.
    bool running() const { return !displayName_.empty(); }
    // ":<number>", for XOpenDisplay or DISPLAY.
    const std::string& displayName() const { return displayName_; }
    std::string log() const;

    // Runs xrandr against this server; true when it succeeded.
    bool xrandr(const std::vector<std::string>& arguments);

    // Two displays: DUMMY0 at 1920 x 1080, primary, and DUMMY1 at 1440 x 900 to its left, so
    // that the primary's top-left corner is at (1440, 0) of the root window. True when set.
    bool arrangeMainWithDisplayToItsLeft();

    // Ends the server now (as when it crashes or the session ends).
    void stop();

private:
    TemporaryFolder folder_;
    std::unique_ptr<ChildProcess> server_;
    std::string displayName_;
};

}  // namespace quarn::testing
