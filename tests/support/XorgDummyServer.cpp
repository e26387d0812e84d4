#include "support/XorgDummyServer.hpp"

#include <signal.h>

#include <fstream>
#include <sstream>

namespace quarn::testing {

namespace {

// The configuration that scripts/with-desktop also uses, from the source tree.
constexpr const char* kConfig = QUARN_XORG_DUMMY_CONFIG;

constexpr double kStartLimitSeconds = 30;
constexpr double kStopLimitSeconds = 10;

// The display number the server writes to -displayfd: a line of digits alone.
std::string displayNumberIn(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    }
    return {};
}

}  // namespace

XorgDummyServer::XorgDummyServer()
{
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xorg",
        std::vector<std::string>{"-displayfd", "2", "-noreset", "-nolisten", "tcp", "-config",
                                 kConfig, "-logfile",
                                 (folder_.path() / "xorg.log").string()},
        std::vector<std::pair<std::string, std::string>>{});
    while (server_->waitForLine("\n", kStartLimitSeconds)) {
        std::string number = displayNumberIn(server_->output());
        if (!number.empty()) {
            displayName_ = ":" + number;
            return;
        }
    }
}

XorgDummyServer::~XorgDummyServer()
{
    stop();
}

void XorgDummyServer::stop()
{
    if (!server_) return;
    // A terminated server removes its socket and lock file; a killed one would leave them.
    server_->signal(SIGTERM);
    server_->waitForExit(kStopLimitSeconds);
    server_.reset();
    displayName_.clear();
}

std::string XorgDummyServer::log() const
{
    std::ifstream in(folder_.path() / "xorg.log");
    std::stringstream text;
    text << in.rdbuf();
    return (server_ ? server_->output() : std::string()) + text.str();
}

bool XorgDummyServer::xrandr(const std::vector<std::string>& arguments)
{
    if (!running()) return false;
    ChildProcess tool("/usr/bin/xrandr", arguments, {{"DISPLAY", displayName_}});
    return tool.waitForExit(kStartLimitSeconds) == 0;
}

bool XorgDummyServer::arrangeMainWithDisplayToItsLeft()
{
    // To the left of the primary: X puts it at the root's origin and moves the primary right.
    return xrandr({"--newmode", "q1920x1080", "148.50", "1920", "2008", "2052", "2200", "1080", "1084", "1089", "1125"}) &&
           xrandr({"--newmode", "q1440x900", "106.50", "1440", "1528", "1672", "1904", "900", "903", "909", "934"}) &&
           xrandr({"--addmode", "DUMMY0", "q1920x1080"}) && xrandr({"--addmode", "DUMMY1", "q1440x900"}) &&
           xrandr({"--output", "DUMMY0", "--mode", "q1920x1080", "--primary"}) &&
           xrandr({"--output", "DUMMY1", "--mode", "q1440x900", "--left-of", "DUMMY0"});
}

}  // namespace quarn::testing
