#include "transport/link/CryptoError.hpp"

#include <openssl/err.h>

namespace quarn {

namespace {

// Takes the library's queued errors for this thread, so the next failure starts clean.
std::string describe(const std::string& operation)
{
    std::string text = operation + " failed";
    unsigned long code = ::ERR_get_error();
    if (code != 0) {
        char reason[256];
        ::ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    ::ERR_clear_error();
    return text;
}

}  // namespace

CryptoError::CryptoError(const std::string& operation) : std::runtime_error(describe(operation))
{}

}  // namespace quarn
