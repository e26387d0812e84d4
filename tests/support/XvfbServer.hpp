#pragma once

#include "support/XServerProcess.hpp"

#include <string>
#include <vector>

namespace quarn::testing {

// Xvfb, the virtual framebuffer X server: one output whose screen cannot grow past its start
// size. A server that cannot host a virtual display, for tests of that case.
class XvfbServer {
public:
    // `arguments` go to the server besides its screen (`-extension XFIXES` leaves one out).
    XvfbServer(int width, int height, const std::vector<std::string>& arguments = {});

    bool running() const { return server_.running(); }
    const std::string& displayName() const { return server_.displayName(); }
    std::string log() const { return server_.output(); }

private:
    XServerProcess server_;
};

}  // namespace quarn::testing
