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

    std::optional<SecureWireError> secureWireError() const { return alternative<SecureWireError>(); }
    std::optional<ConnectionError> connectionError() const { return alternative<ConnectionError>(); }
    std::optional<CryptoError> cryptoError() const { return alternative<CryptoError>(); }

    bool operator==(const LinkError&) const = default;

private:
    template <typename T>
    std::optional<T> alternative() const
    {
        if (auto* e = std::get_if<T>(&error_)) return *e;
        return std::nullopt;
    }

    std::variant<ConnectionError, SecureWireError, CryptoError> error_;
};

}  // namespace quarn
