#pragma once

#include "transport/link/CryptoError.hpp"
#include "transport/link/SecureWireError.hpp"
#include "transport/net/ConnectionError.hpp"

#include <optional>
#include <string>
#include <variant>

namespace quarn {

// Why a secure link ended with an error: the connection broke, the peer broke the protocol,
// or the cryptography library refused something (a peer key it cannot use).
class LinkError {
public:
    LinkError(ConnectionError error) : error_(std::move(error)) {}
    LinkError(SecureWireError error) : error_(error) {}
    LinkError(CryptoError error) : error_(std::move(error)) {}

    // The error's text: a protocol error's case name, otherwise the description.
    std::string text() const
    {
        return std::visit([](const auto& e) { return std::string(e.what()); }, error_);
    }

    // The connection's error, when it was the connection that broke.
    std::optional<ConnectionError> connectionError() const
    {
        if (auto* e = std::get_if<ConnectionError>(&error_)) return *e;
        return std::nullopt;
    }

    bool operator==(const LinkError&) const = default;

private:
    std::variant<ConnectionError, SecureWireError, CryptoError> error_;
};

}  // namespace quarn
