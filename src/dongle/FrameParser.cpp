/*
 * Assembles frames from single bytes, one state per field, and answers a frame only when its
 * checksum byte matches. A bad length or checksum drops the frame silently.
 */
#include "dongle/FrameParser.hpp"

#include "dongle/Frame.hpp"

namespace quarn {

std::optional<FrameParser::Received> FrameParser::push(std::uint8_t b)
{
    switch (state_) {
    case State::sync:
        if (b == Frame::kSync) state_ = State::type;
        return std::nullopt;
    case State::type:
        type_ = b;
        state_ = State::len;
        return std::nullopt;
    case State::len:
        if (b > kMaxReceivePayload) {
            state_ = State::sync;
            return std::nullopt;
        }
        len_ = b;
        payload_.clear();
        // Without payload the next byte is already the checksum; the payload state would store it
        // as data.
        state_ = len_ == 0 ? State::crc : State::payload;
        return std::nullopt;
    case State::payload:
        payload_.push_back(b);
        if (static_cast<int>(payload_.size()) == len_) state_ = State::crc;
        return std::nullopt;
    case State::crc: {
        // Set before the check, so that a good and a bad frame both leave the parser ready for the
        // next sync byte.
        state_ = State::sync;
        Bytes body;
        body.reserve(payload_.size() + 2);
        body.push_back(type_);
        body.push_back(static_cast<std::uint8_t>(len_));
        body.insert(body.end(), payload_.begin(), payload_.end());
        if (Frame::crc8(body) != b) return std::nullopt;
        return Received{type_, payload_};
    }
    }
    return std::nullopt;
}

}  // namespace quarn
