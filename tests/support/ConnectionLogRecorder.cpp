/*
 * Collects log lines through a listener on its base class, with a mutex guarding the list between
 * threads.
 */
#include "support/ConnectionLogRecorder.hpp"

#include <utility>

namespace quarn::testing {

ConnectionLogRecorder::ConnectionLogRecorder()
{
    setListener([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

ConnectionLogRecorder::~ConnectionLogRecorder()
{
    // The base class outlives mutex_ and lines_, so the listener that uses them must go first.
    setListener({});
}

std::vector<std::string> ConnectionLogRecorder::take()
{
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

std::vector<std::string> ConnectionLogRecorder::lines()
{
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace quarn::testing
