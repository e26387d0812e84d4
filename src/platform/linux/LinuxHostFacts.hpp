#pragma once

#include "platform/HostFacts.hpp"

#include <filesystem>

namespace quarn::linux_desktop {

// The computer's pretty host name (PRETTY_HOSTNAME in machine-info), else its host name, else
// its model, else the system's name ("Linux"): a computer here always has a name of its own. The
// model is the firmware's DMI product name.
class LinuxHostFacts final : public HostFacts {
public:
    LinuxHostFacts(std::filesystem::path machineInfo = "/etc/machine-info",
                   std::filesystem::path productName = "/sys/devices/virtual/dmi/id/product_name",
                   std::filesystem::path hostName = "/proc/sys/kernel/hostname");

    std::optional<std::string> computerName() override;
    std::optional<std::string> hostName() override;
    std::string modelName() override;

    // The kernel's name for the system ("Linux"), the name of last resort.
    static std::string systemName();

private:
    std::filesystem::path machineInfo_;
    std::filesystem::path productName_;
    std::filesystem::path hostName_;
};

}  // namespace quarn::linux_desktop
