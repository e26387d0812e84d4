/*
 * Keeps the login-item flag in memory. Each operation counts its call, then may throw the armed
 * failure, and only then reads or sets the flag, so a failed registration is counted but changes
 * nothing.
 */
#include "platform/sim/SimLoginItems.hpp"

namespace quarn::sim {

void SimLoginItems::failNext(Operation operation, std::string description)
{
    failing_ = operation;
    failure_ = std::move(description);
}

void SimLoginItems::throwIfFailing(Operation operation)
{
    if (failing_ != operation) return;
    // Disarmed before the throw, so a retry succeeds.
    failing_.reset();
    throw LoginItemError(failure_);
}

bool SimLoginItems::isEnabled()
{
    ++statusCalls;
    throwIfFailing(Operation::status);
    return enabled;
}

void SimLoginItems::registerApp()
{
    ++registerCalls;
    throwIfFailing(Operation::registration);
    enabled = true;
}

void SimLoginItems::unregisterApp()
{
    ++unregisterCalls;
    throwIfFailing(Operation::unregistration);
    enabled = false;
}

}  // namespace quarn::sim
