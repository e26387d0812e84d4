#pragma once

#include <stdexcept>
#include <string>

namespace quarn {

// A failure of the byte stream under a link: an operating-system error number (connection
// refused, reset by the peer, cancelled, ...). Its text is the system's description and the number.
class ConnectionError : public std::runtime_error {
public:
    explicit ConnectionError(int code);

    int code() const { return code_; }

    bool operator==(const ConnectionError& other) const { return code_ == other.code_; }

private:
    int code_;
};

}  // namespace quarn
