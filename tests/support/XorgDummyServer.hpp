#pragma once

#include "support/TemporaryFolder.hpp"
#include "support/XServerProcess.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

// An X server on the dummy video driver, for tests that need real RandR outputs (DUMMY0 to
// DUMMY15) that can be given modes, placed, mirrored and switched off with xrandr. It picks a
// free display number itself and is stopped when the object goes.
class XorgDummyServer {
public:
    // A mode as xrandr --newmode takes it: its name, then its pixel clock and timings.
    struct Mode {
        std::string name;
        std::vector<std::string> timings;
    };
    // 640 x 480 at 60 Hz.
    static const Mode k640x480;

    XorgDummyServer();
    ~XorgDummyServer();

    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    // False when the server did not come up; `log()` then tells why.
    bool running() const { return server_->running(); }
    // ":<number>", for XOpenDisplay or DISPLAY.
    const std::string& displayName() const { return server_->displayName(); }
    std::string log() const;
    // The server's process; -1 when it did not start.
    pid_t pid() const;

    // Runs xrandr against this server; true when it succeeded.
    bool xrandr(const std::vector<std::string>& arguments);

    // Makes `mode`, gives it to `output` and switches the output on in it, placed by the further
    // xrandr arguments (`--pos 640x0`, `--left-of DUMMY0`, `--primary`). True when set.
    bool showMode(const std::string& output, const Mode& mode, const std::vector<std::string>& placement);

    // One display: DUMMY0 in `mode`, primary, at the root's origin. True when set.
    bool useMainDisplay(const Mode& mode);

    // Two displays: DUMMY0 at 1920 x 1080, primary, and DUMMY1 at 1440 x 900 to its left, so
    // that the primary's top-left corner is at (1440, 0) of the root window. True when set.
    bool arrangeMainWithDisplayToItsLeft();

    // Leaves no output spare for a virtual display, as on drivers that have none: DUMMY1 to
    // DUMMY15 are switched on and off again, so that each stays connected (as an output with a
    // monitor that is off) and shows nothing. Call it while only DUMMY0 shows; it stays as it
    // was. True when done.
    bool leaveNoSpareOutput();

    // Ends the server now (as when it crashes or the session ends).
    void stop();

private:
    TemporaryFolder folder_;
    std::unique_ptr<XServerProcess> server_;
};

}  // namespace quarn::testing
