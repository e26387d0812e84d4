#include "support/XorgDummyServer.hpp"

#include <fstream>
#include <sstream>

namespace quarn::testing {

namespace {

// The configuration that scripts/with-desktop also uses, from the source tree.
constexpr const char* kConfig = QUARN_XORG_DUMMY_CONFIG;

constexpr double kToolLimitSeconds = 30;
// The dummy driver's outputs are DUMMY0 to DUMMY15.
constexpr int kFirstSpareOutput = 1;
constexpr int kLastOutput = 15;
// A root x coordinate right of any display a test shows.
constexpr int kFarAway = 8192;

}  // namespace

const XorgDummyServer::Mode XorgDummyServer::k640x480{
    "q640x480", {"25.175", "640", "656", "752", "800", "480", "490", "492", "525"}};

XorgDummyServer::XorgDummyServer()
    : server_(std::make_unique<XServerProcess>(
          "/usr/bin/Xorg", std::vector<std::string>{"-noreset", "-nolisten", "tcp", "-config", kConfig, "-logfile",
                                                    (folder_.path() / "xorg.log").string()}))
{}

XorgDummyServer::~XorgDummyServer() = default;

void XorgDummyServer::stop()
{
    server_->stop();
}

pid_t XorgDummyServer::pid() const
{
    return server_ ? server_->pid() : -1;
}

std::string XorgDummyServer::log() const
{
    std::ifstream in(folder_.path() / "xorg.log");
    std::stringstream text;
    text << in.rdbuf();
    return server_->output() + text.str();
}

bool XorgDummyServer::xrandr(const std::vector<std::string>& arguments)
{
    if (!running()) return false;
    ChildProcess tool("/usr/bin/xrandr", arguments, {{"DISPLAY", displayName()}});
    return tool.waitForExit(kToolLimitSeconds) == 0;
}

bool XorgDummyServer::showMode(const std::string& output, const Mode& mode, const std::vector<std::string>& placement)
{
    std::vector<std::string> newMode{"--newmode", mode.name};
    newMode.insert(newMode.end(), mode.timings.begin(), mode.timings.end());
    std::vector<std::string> show{"--output", output, "--mode", mode.name};
    show.insert(show.end(), placement.begin(), placement.end());
    return xrandr(newMode) && xrandr({"--addmode", output, mode.name}) && xrandr(show);
}

bool XorgDummyServer::useMainDisplay(const Mode& mode)
{
    return showMode("DUMMY0", mode, {"--pos", "0x0", "--primary"});
}

bool XorgDummyServer::leaveNoSpareOutput()
{
    const Mode tiny{"q64x64", {"0.3", "64", "65", "66", "67", "64", "65", "66", "67"}};
    std::vector<std::string> newMode{"--newmode", tiny.name};
    newMode.insert(newMode.end(), tiny.timings.begin(), tiny.timings.end());
    std::vector<std::string> add;
    std::vector<std::string> on;
    std::vector<std::string> off;
    for (int n = kFirstSpareOutput; n <= kLastOutput; ++n) {
        const std::string output = "DUMMY" + std::to_string(n);
        add.insert(add.end(), {"--addmode", output, tiny.name});
        // Beyond the displays shown, so that they stay where they are.
        on.insert(on.end(),
                  {"--output", output, "--mode", tiny.name, "--pos", std::to_string(kFarAway + 64 * n) + "x0"});
        off.insert(off.end(), {"--output", output, "--off"});
    }
    // The driver tells them connected from the next probe on (a query probes).
    return xrandr(newMode) && xrandr(add) && xrandr(on) && xrandr(off) && xrandr({});
}

bool XorgDummyServer::arrangeMainWithDisplayToItsLeft()
{
    // To the left of the primary: X puts it at the root's origin and moves the primary right.
    return showMode("DUMMY0",
                    {"q1920x1080", {"148.50", "1920", "2008", "2052", "2200", "1080", "1084", "1089", "1125"}},
                    {"--primary"}) &&
           showMode("DUMMY1", {"q1440x900", {"106.50", "1440", "1528", "1672", "1904", "900", "903", "909", "934"}},
                    {"--left-of", "DUMMY0"});
}

}  // namespace quarn::testing
