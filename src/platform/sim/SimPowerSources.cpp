/*
 * Serves a list of descriptions the test extends or replaces, under one mutex. While failing it
 * answers no list rather than an empty one, and the stored sources reappear once failing is
 * cleared.
 */
#include "platform/sim/SimPowerSources.hpp"

namespace quarn::sim {

void SimPowerSources::addInternalBattery()
{
    std::lock_guard lock(mutex_);
    descriptions_.push_back({{kTypeKey, kInternalBatteryType}, {"Name", "InternalBattery-0"}});
}

void SimPowerSources::setDescriptions(std::vector<Description> descriptions)
{
    std::lock_guard lock(mutex_);
    descriptions_ = std::move(descriptions);
}

void SimPowerSources::setFailing(bool failing)
{
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

std::optional<std::vector<PowerSources::Description>> SimPowerSources::descriptions()
{
    std::lock_guard lock(mutex_);
    if (failing_) return std::nullopt;
    return descriptions_;
}

}  // namespace quarn::sim
