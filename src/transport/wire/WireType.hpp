#pragma once

#include <cstdint>
#include <optional>

namespace quarn {

// The one-byte message type at the start of every wire frame. The codes are not contiguous:
// 0, 13, 18 and 20 to 255 are unassigned, and a frame carrying one is skipped on receipt.
enum class WireType : std::uint8_t {
    hello = 1,            // phone to Mac: DisplayHello as JSON
    config = 2,           // Mac to phone: H.264 parameter sets
    video = 3,            // Mac to phone: one encoded frame
    touch = 4,            // phone to Mac: TouchEvent
    standby = 5,          // Mac to phone: empty
    resume = 6,           // both ways: empty
    denied = 7,           // Mac to phone: empty
    ack = 8,              // phone to Mac: content not read
    configHEVC = 9,       // Mac to phone: HEVC parameter sets
    key = 10,             // phone to Mac: KeyEvent
    pointer = 11,         // phone to Mac: PointerEvent
    settings = 12,        // both ways: RemoteSettings as JSON
    gesture = 14,         // phone to Mac: SwipeGesture
    welcome = 15,         // Mac to phone: MacInfo as JSON
    snapshotRequest = 16, // phone to Mac: empty
    snapshot = 17,        // Mac to phone: one JPEG image
    status = 19,          // Mac to phone: 1 byte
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
