/*
 * Appends error lines in call order under a mutex and hands out copies.
 */
#include "platform/sim/SimSystemLog.hpp"

namespace quarn::sim {

void SimSystemLog::error(const std::string& line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> SimSystemLog::lines()
{
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace quarn::sim
