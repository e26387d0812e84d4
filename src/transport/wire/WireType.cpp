/*
 * Converts between the type byte, WireType and a printable name. Both switches list the codes by
 * hand, so a new message type must be added to each.
 */
#include "transport/wire/WireType.hpp"

namespace quarn {

std::optional<WireType> wireTypeFromRaw(std::uint8_t raw)
{
    // The cast below would accept any byte, so this list is the check: 12 passes, while 13 yields
    // nullopt.
    switch (raw) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19: return static_cast<WireType>(raw);
    default: return std::nullopt;
    }
}

const char* name(WireType type)
{
    // Without a default label, compilers can warn when an enumerator has no case here.
    switch (type) {
    case WireType::hello: return "hello";
    case WireType::config: return "config";
    case WireType::video: return "video";
    case WireType::touch: return "touch";
    case WireType::standby: return "standby";
    case WireType::resume: return "resume";
    case WireType::denied: return "denied";
    case WireType::ack: return "ack";
    case WireType::configHEVC: return "configHEVC";
    case WireType::key: return "key";
    case WireType::pointer: return "pointer";
    case WireType::settings: return "settings";
    case WireType::gesture: return "gesture";
    case WireType::welcome: return "welcome";
    case WireType::snapshotRequest: return "snapshotRequest";
    case WireType::snapshot: return "snapshot";
    case WireType::status: return "status";
    }
    // Reached only by a value cast from an unassigned code, such as 13.
    return "unknown";
}

}  // namespace quarn
