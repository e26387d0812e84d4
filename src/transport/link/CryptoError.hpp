#pragma once

#include <stdexcept>
#include <string>

namespace quarn {

// A failure reported by the cryptography library (a key it cannot parse, a shared secret of
// all zeros, a refused signature); its text names the operation and the library's reason.
class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string& operation);

    bool operator==(const CryptoError& other) const { return std::string(what()) == other.what(); }
};

}  // namespace quarn
