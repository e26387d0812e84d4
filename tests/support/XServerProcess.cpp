#include "support/XServerProcess.hpp"

#include <signal.h>

#include <sstream>

namespace quarn::testing {

namespace {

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

XServerProcess::XServerProcess(const std::string& program, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"-displayfd", "2"});
    process_ = std::make_unique<ChildProcess>(program, arguments, std::vector<std::pair<std::string, std::string>>{});
    while (process_->waitForLine("\n", kStartLimitSeconds)) {
        std::string number = displayNumberIn(process_->output());
        if (!number.empty()) {
            displayName_ = ":" + number;
            return;
        }
    }
}

XServerProcess::~XServerProcess()
{
    stop();
}

void XServerProcess::stop()
{
    if (!process_ || displayName_.empty()) return;
    // A terminated server removes its socket and lock file; a killed one would leave them.
    process_->signal(SIGTERM);
    process_->waitForExit(kStopLimitSeconds);
    displayName_.clear();
}

}  // namespace quarn::testing
