/*
 * Cuts the received bytes into frames, taking them from the front of one queue that append fills.
 */
#include "transport/wire/WireReader.hpp"

#include "transport/wire/Wire.hpp"

namespace quarn {

void WireReader::append(const Bytes& bytes)
{
    buffer_.append(bytes);
}

std::optional<WireReader::Frame> WireReader::next()
{
    for (;;) {
        if (buffered() < Wire::kHeaderSize) return std::nullopt;
        const std::uint8_t typeByte = buffer_.data()[0];
        const std::uint32_t length = readBigEndian32(buffer_.data() + 1);
        if (length > maxPayload_) throw WireTooLarge();
        // Nothing has been dropped yet, so a later call reads the same header again.
        if (buffered() < Wire::kHeaderSize + length) return std::nullopt;

        buffer_.drop(Wire::kHeaderSize);
        const std::optional<WireType> type = wireTypeFromRaw(typeByte);
        if (!type) {
            buffer_.drop(length);
            // Goes on to a frame that may already wait behind the skipped one.
            continue;
        }
        return Frame{*type, buffer_.take(length)};
    }
}

}  // namespace quarn
