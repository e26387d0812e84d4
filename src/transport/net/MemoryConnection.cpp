/*
 * Joins two connections through a shared in-memory pipe instead of a socket. A write appends to
 * this side's buffer and wakes the peer, whose service then reads from that same buffer. Ending a
 * stream sets a flag beside the buffer and wakes the peer in the same way. One mutex guards the
 * whole pipe, since the two ends may run on different queues.
 */
#include "transport/net/MemoryConnection.hpp"

#include <algorithm>

namespace quarn {

// Side 0 writes from[0] and reads from[1]; side 1 does the reverse. Both ends own the pipe, so it
// refers back to them weakly: strong references would form a cycle and neither end would be
// destroyed.
struct MemoryConnection::Pipe {
    struct Direction {
        Bytes bytes;         // sent by this side, not yet received by the other
        bool ended = false;  // this side will send nothing more
    };
    std::mutex mutex;
    Direction from[2];
    std::weak_ptr<MemoryConnection> ends[2];
    std::optional<Endpoint> remote[2];
};

MemoryConnection::MemoryConnection(std::shared_ptr<Pipe> pipe, int side) : pipe_(std::move(pipe)), side_(side)
{}

MemoryConnection::~MemoryConnection()
{
    endStream();
}

std::pair<std::shared_ptr<MemoryConnection>, std::shared_ptr<MemoryConnection>> MemoryConnection::makePair()
{
    auto pipe = std::make_shared<Pipe>();
    auto a = std::make_shared<MemoryConnection>(pipe, 0);
    auto b = std::make_shared<MemoryConnection>(pipe, 1);
    pipe->ends[0] = a;
    pipe->ends[1] = b;
    return {a, b};
}

std::optional<Endpoint> MemoryConnection::remoteEndpoint() const
{
    std::lock_guard lock(pipe_->mutex);
    return pipe_->remote[side_];
}

void MemoryConnection::setRemoteEndpoint(std::optional<Endpoint> endpoint)
{
    std::lock_guard lock(pipe_->mutex);
    pipe_->remote[side_] = std::move(endpoint);
}

void MemoryConnection::finish()
{
    // The empty send serves as a marker: the stream is ended from its completion, not at once, so
    // that bytes sent earlier go first.
    send({}, [weak = weak_from_this()](const std::optional<ConnectionError>&) {
        if (auto self = std::static_pointer_cast<MemoryConnection>(weak.lock())) self->endStream();
    });
}

void MemoryConnection::endStream()
{
    {
        std::lock_guard lock(pipe_->mutex);
        pipe_->from[side_].ended = true;
    }
    wakePeer();
}

void MemoryConnection::breakWith(int error)
{
    SerialQueue* target = queue();
    // Without a queue there is nowhere to report the failure, so the call has no effect.
    if (!target) return;
    target->async([weak = weak_from_this(), error] {
        if (auto self = std::static_pointer_cast<MemoryConnection>(weak.lock())) self->fail(error);
    });
}

void MemoryConnection::open()
{
    becomeReady();
}

bool MemoryConnection::hasBytesToRead() const
{
    std::lock_guard lock(pipe_->mutex);
    return !pipe_->from[1 - side_].bytes.empty();
}

StreamConnection::Io MemoryConnection::read(Bytes& into, std::size_t maximum, int&)
{
    std::lock_guard lock(pipe_->mutex);
    Pipe::Direction& incoming = pipe_->from[1 - side_];
    // The end shows only once the buffer is drained. With 10 bytes waiting, the stream ended and a
    // maximum of 4, reads give 4, 4 and 2 bytes, then endOfStream.
    if (incoming.bytes.empty()) return incoming.ended ? Io::endOfStream : Io::wouldBlock;
    std::size_t take = std::min(maximum, incoming.bytes.size());
    into.insert(into.end(), incoming.bytes.begin(), incoming.bytes.begin() + static_cast<std::ptrdiff_t>(take));
    incoming.bytes.erase(incoming.bytes.begin(), incoming.bytes.begin() + static_cast<std::ptrdiff_t>(take));
    return Io::progress;
}

StreamConnection::Io MemoryConnection::write(const iovec* parts, int count, std::size_t& written, int& error)
{
    {
        std::lock_guard lock(pipe_->mutex);
        Pipe::Direction& outgoing = pipe_->from[side_];
        // Writing after this side has ended fails with EPIPE, as on a socket that was shut down.
        // Otherwise everything is taken, as the buffer has no limit and wouldBlock is not
        // returned.
        if (outgoing.ended) {
            error = EPIPE;
            return Io::failed;
        }
        written = 0;
        for (int i = 0; i < count; ++i) {
            auto* start = static_cast<const std::uint8_t*>(parts[i].iov_base);
            outgoing.bytes.insert(outgoing.bytes.end(), start, start + parts[i].iov_len);
            written += parts[i].iov_len;
        }
    }
    wakePeer();
    return Io::progress;
}

void MemoryConnection::close()
{
    endStream();
}

void MemoryConnection::wakePeer()
{
    // Declared outside the locked block on purpose: if this turns out to be the last reference,
    // the peer's destructor locks the same mutex, which must be free by then.
    std::shared_ptr<MemoryConnection> peer;
    {
        std::lock_guard lock(pipe_->mutex);
        peer = pipe_->ends[1 - side_].lock();
    }
    if (peer) peer->scheduleService();
}

}  // namespace quarn
