#pragma once

#include "support/XServerProcess.hpp"

#include <string>

namespace quarn::testing {

// Xvfb, the virtual framebuffer X server: one output whose screen cannot grow past its start
// size. A server that cannot host a virtual display, for tests of that case.
class XvfbServer {
public:
    XvfbServer(int width, int height);

    bool running() const { return server_.running(); }
    const std::string& displayName() const { return server_.displayName(); }
    std::string log() const { return server_.output(); }

private:
    XServerProcess server_;
};

}  // namespace quarn::testing
