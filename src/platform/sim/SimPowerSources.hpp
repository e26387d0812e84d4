#pragma once

#include "platform/PowerSources.hpp"

#include <mutex>

namespace quarn::sim {

// The simulated machine's power sources; `failing` makes the list unreadable.
class SimPowerSources final : public PowerSources {
public:
    void addInternalBattery();
    void setFailing(bool failing);

    std::optional<std::vector<Description>> descriptions() override;

    // Every source, as tests want to set them up.
    void setDescriptions(std::vector<Description> descriptions);

private:
    std::mutex mutex_;
    std::vector<Description> descriptions_;
    bool failing_ = false;
};

}  // namespace quarn::sim
