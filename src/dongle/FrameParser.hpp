#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// The receive state for frames from the dongle, fed one byte at a time. It never looks back
// into a frame whose start it accepted: a 0xA5 inside a payload is data, and after a dropped
// frame the search for the next sync byte resumes with the byte that follows. Its state carries
// over between reads, so frames may arrive split or several at once.
class FrameParser {
public:
    enum class State { sync, type, len, payload, crc };

    // A frame with a good checksum. The type is the raw code: unknown codes are the reader's call.
    struct Received {
        std::uint8_t type = 0;
        Bytes payload;
        bool operator==(const Received&) const = default;
    };

    // Received frames announcing more payload than this are dropped at their length byte.
    static constexpr std::uint8_t kMaxReceivePayload = 32;

    // Takes the next byte; answers the frame it completes, if any.
    std::optional<Received> push(std::uint8_t b);

    State state() const { return state_; }

private:
    State state_ = State::sync;
    std::uint8_t type_ = 0;
    int len_ = 0;
    Bytes payload_;
};

}  // namespace quarn
