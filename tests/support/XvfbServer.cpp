/*
 * Builds Xvfb's command line, the caller's arguments last, and passes it to the process member as
 * it is constructed.
 */
#include "support/XvfbServer.hpp"

namespace quarn::testing {

namespace {

std::vector<std::string> serverArguments(int width, int height, const std::vector<std::string>& arguments)
{
    // A width of 640 and height of 480 give `640x480x24`, 24 being the colour depth.
    std::vector<std::string> all{"-nolisten", "tcp", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, const std::vector<std::string>& arguments)
    : server_("/usr/bin/Xvfb", serverArguments(width, height, arguments))
{}

}  // namespace quarn::testing
