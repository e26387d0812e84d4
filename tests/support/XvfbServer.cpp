#include "support/XvfbServer.hpp"

namespace quarn::testing {

XvfbServer::XvfbServer(int width, int height)
    : server_("/usr/bin/Xvfb",
              {"-nolisten", "tcp", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"})
{
}

}  // namespace quarn::testing
