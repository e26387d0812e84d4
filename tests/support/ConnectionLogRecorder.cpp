#include "support/ConnectionLogRecorder.hpp"

#include "model/ConnectionLog.hpp"

#include <utility>

namespace quarn::testing {

ConnectionLogRecorder::ConnectionLogRecorder()
{
    ConnectionLog::setListener([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

ConnectionLogRecorder::~ConnectionLogRecorder()
{
    ConnectionLog::setListener({});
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
