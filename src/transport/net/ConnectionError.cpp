#include "transport/net/ConnectionError.hpp"

#include <cstring>

namespace quarn {

namespace {

std::string describe(int code)
{
    char buffer[128];
    // The GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return std::string(text) + " (errno " + std::to_string(code) + ")";
}

}  // namespace

ConnectionError::ConnectionError(int code) : std::runtime_error(describe(code)), code_(code)
{}

}  // namespace quarn
