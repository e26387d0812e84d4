#pragma once

#include <exception>

namespace quarn {

// What went wrong in the secure link's protocol. Its text is the case name alone ("malformed",
// "tooLarge", ...), the form the connection log shows. `timedOut`: the handshake did not finish in
// time; `badKey`: the peer sent a key the cryptography refuses (a low-order X25519 key, whose
// shared secret would be all zeros, or an Ed25519 key off the curve).
class SecureWireError : public std::exception {
public:
    enum class Case { malformed, badVersion, badSignature, badCommitment, tooLarge, decrypt, timedOut, badKey };
    using enum Case;

    SecureWireError(Case value) : value_(value) {}

    Case value() const { return value_; }
    const char* what() const noexcept override;

    bool operator==(const SecureWireError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

}  // namespace quarn
