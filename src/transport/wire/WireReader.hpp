#pragma once

#include "base/Bytes.hpp"
#include "transport/wire/WireType.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quarn {

// A frame announced a payload longer than the reader accepts. The owner closes the peer.
class WireTooLarge : public std::runtime_error {
public:
    WireTooLarge() : std::runtime_error("wire frame too large") {}
};

// Reassembles wire frames from the decrypted records of one connection. Records may hold
// several frames or a piece of one; frames of an unassigned type are consumed and skipped.
// Used on one queue only, by the peer that owns it.
class WireReader {
public:
    struct Frame {
        WireType type;
        Bytes payload;
    };

    // Far above any real message (a video frame or a JPEG snapshot is a few MiB at most), yet
    // low enough that a peer cannot make this side buffer without limit.
    static constexpr std::uint32_t kMaxPayload = 64u * 1024 * 1024;

    // Received bytes not yet taken as frames.
    void append(const Bytes& bytes);
    // How many received bytes are waiting to be taken.
    std::size_t buffered() const { return buffer_.size() - start_; }

    // The next complete frame of an assigned type, removed from the buffer, or none while the
    // next frame is incomplete. Throws WireTooLarge as soon as a header announces more than
    // kMaxPayload bytes; the reader is then of no further use.
    std::optional<Frame> next();

private:
    Bytes buffer_;
    // Consumed bytes at the front of buffer_, removed in bulk so that many small frames in one
    // record cost one move, not one per frame.
    std::size_t start_ = 0;
};

}  // namespace quarn
