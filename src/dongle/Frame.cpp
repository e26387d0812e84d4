/*
 * Builds the frames sent to the dongle: mouseMove() and keys() lay out a payload, and make() wraps
 * it. FrameParser checks incoming frames with the same crc8(), so changing it affects both
 * directions.
 */
#include "dongle/Frame.hpp"

#include <algorithm>
#include <stdexcept>

namespace quarn::Frame {

namespace {
constexpr std::uint8_t kPolynomial = 0x07;
constexpr std::size_t kReportUsages = 6;
}  // namespace

std::uint8_t crc8(std::span<const std::uint8_t> bytes)
{
    std::uint8_t c = 0;
    for (std::uint8_t b : bytes) {
        c ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            // The bit shifted out decides whether the polynomial is mixed in: the single byte 0x01
            // reaches 0x80 after seven shifts, and the eighth yields 0x07.
            c = (c & 0x80) ? static_cast<std::uint8_t>((c << 1) ^ kPolynomial) : static_cast<std::uint8_t>(c << 1);
        }
    }
    return c;
}

Bytes make(Msg type, std::span<const std::uint8_t> payload)
{
    // Checked before the size is narrowed to one byte, where 256 would be announced as 0.
    if (payload.size() > kMaxSendPayload) throw std::length_error("frame payload over 255 bytes");
    Bytes frame;
    frame.reserve(payload.size() + 4);
    frame.push_back(kSync);
    frame.push_back(rawValue(type));
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(crc8(std::span(frame).subspan(1)));
    return frame;
}

Bytes mouseMove(std::int16_t dx, std::int16_t dy)
{
    // Sent low byte first: -2 is 0xFFFE and goes out as FE FF.
    auto x = static_cast<std::uint16_t>(dx);
    auto y = static_cast<std::uint16_t>(dy);
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                                    static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)};
    return make(Msg::mouseMove, payload);
}

Bytes keys(std::uint8_t modifiers, std::span<const std::uint8_t> usages)
{
    // Zero-filled, so unused key slots read as empty.
    Bytes payload(1 + kReportUsages, 0);
    payload[0] = modifiers;
    std::copy_n(usages.begin(), std::min(usages.size(), kReportUsages), payload.begin() + 1);
    return make(Msg::keys, payload);
}

}  // namespace quarn::Frame
