#pragma once

#include "platform/SystemLog.hpp"

#include <mutex>
#include <vector>

namespace quarn::sim {

// The system log as a list of the lines written to it.
class SimSystemLog final : public SystemLog {
public:
    void error(const std::string& line) override;

    std::vector<std::string> lines();

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quarn::sim
