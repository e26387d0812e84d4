#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quarn::testing {

// Records every connection-log line noted while it exists (from any thread), in order.
class ConnectionLogRecorder {
public:
    ConnectionLogRecorder();
    ~ConnectionLogRecorder();

    ConnectionLogRecorder(const ConnectionLogRecorder&) = delete;
    ConnectionLogRecorder& operator=(const ConnectionLogRecorder&) = delete;

    // The lines noted since the last `take`, which takes them away.
    std::vector<std::string> take();
    std::vector<std::string> lines();

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quarn::testing
