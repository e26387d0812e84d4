#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// Cuts the received byte stream into record bodies, refusing a header that announces more
// than `limit` bytes as soon as the header is in.
class RecordReader {
public:
    static constexpr std::int64_t kHandshakeLimit = 512;
    static constexpr std::int64_t kSecuredLimit = 0x2000000;  // 32 MiB

    std::int64_t limit = kHandshakeLimit;

    void append(const Bytes& bytes);

    // The next complete record's body, taken off the buffer; nothing while it is incomplete.
    // Throws SecureWireError::tooLarge for a body longer than `limit`.
    std::optional<Bytes> next();

    // Bytes received and not yet taken as records.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    Bytes buffer_;
    std::size_t start_ = 0;  // bytes at the front already taken; dropped once they are the larger part
};

}  // namespace quarn
