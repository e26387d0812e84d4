#pragma once

#include <cstdint>
#include <optional>

namespace quarn {

// The one-byte message type at the start of every wire frame. The codes are not contiguous:
// 0, 13, 18 and 20 to 255 are unassigned, and a frame carrying one is skipped on receipt.
enum class WireType : std::uint8_t {
    hello = 1,             // phone to desktop: DisplayHello as JSON
    config = 2,            // desktop to phone: H.264 parameter sets
    video = 3,             // desktop to phone: one encoded frame
    touch = 4,             // phone to desktop: TouchEvent
    standby = 5,           // desktop to phone: empty
    resume = 6,            // both ways: empty
    denied = 7,            // desktop to phone: empty
    ack = 8,               // phone to desktop: content not read
    configHEVC = 9,        // desktop to phone: HEVC parameter sets
    key = 10,              // phone to desktop: KeyEvent
    pointer = 11,          // phone to desktop: PointerEvent
    settings = 12,         // both ways: RemoteSettings as JSON
    gesture = 14,          // phone to desktop: SwipeGesture
    welcome = 15,          // desktop to phone: MacInfo as JSON
    snapshotRequest = 16,  // phone to desktop: empty
    snapshot = 17,         // desktop to phone: one JPEG image
    status = 19,           // desktop to phone: 1 byte
};

constexpr std::uint8_t rawValue(WireType type)
{
    return static_cast<std::uint8_t>(type);
}

// The case with this code, or none for an unassigned code.
std::optional<WireType> wireTypeFromRaw(std::uint8_t raw);

// The case name ("hello", "configHEVC", ...), for diagnostics.
const char* name(WireType type);

}  // namespace quarn
