/*
 * Queues received bytes and cuts them into record bodies by the big-endian length before each.
 */
#include "transport/link/RecordReader.hpp"

#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"

namespace quarn {

void RecordReader::append(const Bytes& bytes)
{
    buffer_.append(bytes);
}

std::optional<Bytes> RecordReader::next()
{
    if (buffered() < SecureWire::kRecordHeaderSize) return std::nullopt;
    const std::uint32_t length = readBigEndian32(buffer_.data());
    if (static_cast<std::int64_t>(length) > limit) throw SecureWireError(SecureWireError::tooLarge);
    // The header stays queued until its whole body is in, so the next call can read the length
    // again.
    if (buffered() < SecureWire::kRecordHeaderSize + length) return std::nullopt;
    buffer_.drop(SecureWire::kRecordHeaderSize);
    return buffer_.take(length);
}

}  // namespace quarn
