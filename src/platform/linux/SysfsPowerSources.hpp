#pragma once

#include "platform/PowerSources.hpp"

#include <filesystem>

namespace quarn::linux_desktop {

// The power supplies the kernel lists under /sys/class/power_supply. A battery of the system
// (not one of a mouse or keyboard, whose scope is "Device") is described as "InternalBattery";
// any other supply under its kernel type ("Mains", "USB", "UPS", ...). No folder means no
// supplies.
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::filesystem::path folder = "/sys/class/power_supply");

    std::optional<std::vector<Description>> descriptions() override;

private:
    std::filesystem::path folder_;
};

}  // namespace quarn::linux_desktop
