#pragma once

#include "platform/HostFacts.hpp"

#include <filesystem>

namespace quarn::linux_desktop {

// The computer's pretty host name (PRETTY_HOSTNAME in machine-info), else its host name; the
// model is the firmware's DMI product name.
class LinuxHostFacts final : public HostFacts {
public:
    LinuxHostFacts(std::filesystem::path machineInfo = "/etc/machine-info",
                   std::filesystem::path productName = "/sys/devices/virtual/dmi/id/product_name");

    std::optional<std::string> computerName() override;
    std::string modelName() override;

private:
    std::filesystem::path machineInfo_;
    std::filesystem::path productName_;
};

}  // namespace quarn::linux_desktop
