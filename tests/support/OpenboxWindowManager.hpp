#pragma once

#include "support/ChildProcess.hpp"

#include <memory>
#include <string>

namespace quarn::testing {

// The openbox window manager on a test's X display, for tests that need windows managed
// (EWMH moves and resizes, frame extents, activation). Started by the constructor, which waits
// until it has announced itself on the root window; stopped by its PID when the object goes.
class OpenboxWindowManager {
public:
    explicit OpenboxWindowManager(const std::string& displayName);
    ~OpenboxWindowManager();

    OpenboxWindowManager(const OpenboxWindowManager&) = delete;
    OpenboxWindowManager& operator=(const OpenboxWindowManager&) = delete;

    // False when it did not come up; `output()` then tells why.
    bool running() const { return running_; }
    const std::string& output() const { return process_->output(); }

private:
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};

}  // namespace quarn::testing
