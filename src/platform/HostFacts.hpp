#pragma once

#include <optional>
#include <string>

namespace quarn {

// Facts about this computer that it tells phones about itself.
//
// Contract: every method may be called from any thread and may block briefly on file reads;
// callers read them once per run and keep the result. They never fail outward.
class HostFacts {
public:
    virtual ~HostFacts() = default;

    // The computer's name as shown to its users, valid UTF-8; none when the system reports none.
    virtual std::optional<std::string> computerName() = 0;

    // The computer's network host name, valid UTF-8; none when the system reports none.
    virtual std::optional<std::string> hostName() = 0;

    // The machine's model name ("MacBook Air", "Mac mini (2023)", "Macmini9,1"), valid UTF-8,
    // cut at the first zero byte; empty when unreadable.
    virtual std::string modelName() = 0;
};

}  // namespace quarn
