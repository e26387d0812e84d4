#include "support/OpenboxWindowManager.hpp"

#include <signal.h>

namespace quarn::testing {

namespace {

constexpr double kStartLimitSeconds = 20;
constexpr double kStopLimitSeconds = 10;
// Openbox runs its start-up command once it manages windows; that command says so here.
constexpr const char* kReadyLine = "quarn-openbox-ready";

}  // namespace

OpenboxWindowManager::OpenboxWindowManager(const std::string& displayName)
{
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/openbox",
        std::vector<std::string>{"--sm-disable", "--startup", std::string("/bin/sh -c 'echo ") + kReadyLine + " >&2'"},
        std::vector<std::pair<std::string, std::string>>{{"DISPLAY", displayName}});
    running_ = process_->waitForLine(kReadyLine, kStartLimitSeconds);
}

OpenboxWindowManager::~OpenboxWindowManager()
{
    process_->signal(SIGTERM);
    process_->waitForExit(kStopLimitSeconds);
}

}  // namespace quarn::testing
