#pragma once

#include "model/ConnectionLog.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace quarn::testing {

// A connection log of a test's own, with no file, that records every line noted to it (from any
// thread), in order. Give it to what the test makes, and declare it before them.
class ConnectionLogRecorder : public ConnectionLog {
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
