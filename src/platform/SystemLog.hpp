#pragma once

#include <string>

namespace quarn {

// The operating system's log, for the few failures that are reported nowhere else.
//
// Contract: may be called from any thread; writes one line (the text is taken as it is, never
// as a format) and never fails towards the caller.
class SystemLog {
public:
    virtual ~SystemLog() = default;

    virtual void error(const std::string& line) = 0;
};

}  // namespace quarn
