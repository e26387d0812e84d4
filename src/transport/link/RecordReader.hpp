#pragma once

#include "base/ByteQueue.hpp"
#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// Cuts the received byte stream into record bodies, refusing a header that announces more
// than `limit` bytes as soon as the header is in. Memory taken by a large record is given back
// once it has been taken out.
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
    std::size_t buffered() const { return buffer_.size(); }

private:
    ByteQueue buffer_;
};

}  // namespace quarn
