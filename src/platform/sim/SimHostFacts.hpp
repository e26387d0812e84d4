/*
 * Declares a host whose names and model start at fixed values and change only through the setters.
 * One mutex guards all three, and an empty optional lets a test report no computer or host name.
 */
#pragma once

#include "platform/HostFacts.hpp"

#include <mutex>

namespace quarn::sim {

// A computer whose names and model the test sets.
class SimHostFacts final : public HostFacts {
public:
    std::optional<std::string> computerName() override;
    std::optional<std::string> hostName() override;
    std::string modelName() override;

    void setComputerName(std::optional<std::string> name);
    void setHostName(std::optional<std::string> name);
    void setModelName(std::string model);

private:
    std::mutex mutex_;
    std::optional<std::string> computerName_ = "Test Mac";
    std::optional<std::string> hostName_ = "test-host";
    std::string modelName_ = "MacBook Pro (14-inch, Nov 2023)";
};

}  // namespace quarn::sim
