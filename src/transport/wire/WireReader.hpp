#pragma once

#include "base/ByteQueue.hpp"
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
// Memory taken by a large frame is given back once it has been taken out. Used on one queue
// only, by the peer that owns it.
class WireReader {
public:
    struct Frame {
        WireType type;
        Bytes payload;
    };

    // Far above any real message (a video frame or a JPEG snapshot is a few MiB at most), yet
    // low enough that a peer cannot make this side buffer without limit.
    static constexpr std::uint32_t kMaxPayload = 64u * 1024 * 1024;

    // Refuses payloads longer than `maxPayload` bytes.
    explicit WireReader(std::uint32_t maxPayload = kMaxPayload) : maxPayload_(maxPayload) {}

    // Changes the bound for the frames not yet taken, the one under way included.
    void setMaxPayload(std::uint32_t maxPayload) { maxPayload_ = maxPayload; }

    // Received bytes not yet taken as frames.
    void append(const Bytes& bytes);
    // How many received bytes are waiting to be taken.
    std::size_t buffered() const { return buffer_.size(); }

    // The next complete frame of an assigned type, removed from the buffer, or none while the
    // next frame is incomplete. Throws WireTooLarge as soon as a header announces more than the
    // bound; the reader is then of no further use.
    std::optional<Frame> next();

private:
    ByteQueue buffer_;
    std::uint32_t maxPayload_;
};

}  // namespace quarn
