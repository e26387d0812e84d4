#pragma once

#include "base/Bytes.hpp"
#include "base/UniqueFd.hpp"

#include <cstdint>

namespace quarn::testing {

// A plain TCP listener on 127.0.0.1 at a port of the system's choice, for tests that need a
// peer at a port (the phone's receiver-app port, a stand-in listener). Accepting never blocks.
class LoopbackListener {
public:
    LoopbackListener();

    std::uint16_t port() const { return port_; }

    // A connection that is waiting to be accepted, or an empty one when none is. The accepted
    // socket itself blocks (LoopbackIo below never waits on it).
    UniqueFd acceptNow();

    // Stops listening: later connects to the port are refused.
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

// Socket helpers for such peers; none of them blocks.
namespace LoopbackIo {
// Appends what is waiting on `fd` to `into`; false once the peer has ended the stream or failed.
bool readAvailable(int fd, Bytes& into);
// Writes as much of `data` from `offset` as the socket takes now; returns the new offset.
std::size_t writeSome(int fd, const Bytes& data, std::size_t offset);
}  // namespace LoopbackIo

}  // namespace quarn::testing
