#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace quarn {

using ProcessId = std::int32_t;

// How an application takes part in the desktop: `regular` ones have ordinary windows and
// appear among the running applications the user switches between.
enum class ActivationPolicy : std::uint8_t { regular = 0, accessory = 1, prohibited = 2 };

struct RunningApplication {
    ProcessId pid = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The running applications of the login session.
//
// Contract: main thread only. Reads are made afresh at each call.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::vector<RunningApplication> runningApplications() = 0;

    // Calls `onLaunch` on `queue` with every application launched from now on, until the handle
    // is cancelled. The caller keeps `queue` alive while watching.
    virtual Cancellable observeLaunches(MainQueue& queue, std::function<void(RunningApplication)> onLaunch) = 0;

    // Makes the application with process `pid` the active one; false when it is not running.
    virtual bool activate(ProcessId pid) = 0;

    // This process's identifier.
    virtual ProcessId ownProcessId() = 0;
};

}  // namespace quarn
