#pragma once

#include "platform/PowerSources.hpp"

#include <mutex>

namespace quarn::sim {

// The simulated machine's power sources; `failing` makes the list unreadable.
class SimPowerSources final : public PowerSources {
public:
    void addInternalBattery();
    // Replaces every source.
    void setDescriptions(std::vector<Description> descriptions);
    void setFailing(bool failing);

    std::optional<std::vector<Description>> descriptions() override;

private:
    std::mutex mutex_;
    std::vector<Description> descriptions_;
    bool failing_ = false;
};

}  // namespace quarn::sim
