#pragma once

#include "support/ChildProcess.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

// An X server program started for a test on a display number it picks itself (it is given
// -displayfd), stopped when the object goes.
class XServerProcess {
public:
    XServerProcess(const std::string& program, std::vector<std::string> arguments);
    ~XServerProcess();

    XServerProcess(const XServerProcess&) = delete;
    XServerProcess& operator=(const XServerProcess&) = delete;

    // False when the server did not come up.
    bool running() const { return !displayName_.empty(); }
    // ":<number>", for XOpenDisplay or DISPLAY.
    const std::string& displayName() const { return displayName_; }
    // What the server wrote to standard error.
    std::string output() const { return process_ ? process_->output() : std::string(); }
    // The server's process; -1 when it did not start.
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // Ends the server now (as when it crashes or the session ends).
    void stop();

private:
    std::unique_ptr<ChildProcess> process_;
    std::string displayName_;
};

}  // namespace quarn::testing
