#pragma once

#include "base/Bytes.hpp"
#include "dongle/Msg.hpp"

#include <cstdint>
#include <span>

namespace quarn::Frame {

// Every frame starts with this byte; the checksum does not cover it.
inline constexpr std::uint8_t kSync = 0xA5;

// The longest payload a frame can announce in its one length byte.
inline constexpr std::size_t kMaxSendPayload = 255;

// CRC-8 with polynomial 0x07, initial value 0, MSB first, no reflection, no final XOR.
std::uint8_t crc8(std::span<const std::uint8_t> bytes);

// The complete frame: sync, type code, payload length, payload, checksum over type, length and
// payload. Throws std::length_error for a payload over 255 bytes.
Bytes make(Msg type, std::span<const std::uint8_t> payload = {});

// Relative pointer movement, x to the right, y downwards.
Bytes mouseMove(std::int16_t dx, std::int16_t dy);

// A keyboard report: the modifier byte, then exactly six usages (cut after the sixth, padded
// with zeros).
Bytes keys(std::uint8_t modifiers, std::span<const std::uint8_t> usages);

}  // namespace quarn::Frame
