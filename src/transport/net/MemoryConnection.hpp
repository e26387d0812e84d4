#pragma once

#include "transport/net/StreamConnection.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace quarn {

// Two connections joined in memory: what one sends, the other receives, split into receives
// the way TCP may split it (everything waiting, up to the receive's maximum). Cancelling one
// end ends the other's stream. For tests of the logic above a connection.
class MemoryConnection final : public StreamConnection {
public:
    static std::pair<std::shared_ptr<MemoryConnection>, std::shared_ptr<MemoryConnection>> makePair();

    std::optional<Endpoint> remoteEndpoint() const override;
    void setRemoteEndpoint(std::optional<Endpoint> endpoint);

    // Ends this end's stream towards the peer after what was sent so far (the peer closed its side).
    void finish();
    // Breaks this end with `error`, as a network failure would.
    void breakWith(int error);

    struct Pipe;
    MemoryConnection(std::shared_ptr<Pipe> pipe, int side);
    // An end that goes away ends its stream, as a socket's does when it is closed.
    ~MemoryConnection() override;

protected:
    void open() override;
    Io read(Bytes& into, std::size_t maximum, int& error) override;
    Io write(const iovec* parts, int count, std::size_t& written, int& error) override;
    bool hasBytesToRead() const override;
    void waitFor(bool, bool) override {}
    void close() override;

private:
    void endStream();
    void wakePeer();

    std::shared_ptr<Pipe> pipe_;
    int side_;
};

}  // namespace quarn
