#pragma once

#include "base/SerialQueue.hpp"
#include "model/LogCoalescer.hpp"

#include <optional>
#include <string>

namespace quarn {

// The connection-log lines about peers that have not finished their handshake, which any host on
// the network can make the program write as fast as it connects. An address whose connections
// end by the dozen floods (`LogCoalescer`): their endings are counted rather than written, and
// the line saying a connection came from it is held by the caller, written only once that
// connection has finished its handshake or has a closing line of its own. Hosts that connect by
// the thousand and never finish their handshakes are only counted; so are hosts that finish
// handshakes by the thousand with keys nobody remembers (making a key costs them nothing), whose
// connections then write nothing of their own. Used on `queue`; writes to `log`, which must
// outlive it.
class StrangerLog {
public:
    StrangerLog(SerialQueue& queue, ConnectionLog& log);

    // Connection `name` came from `remote` (as shown), counted as `source`. Its accepted line is
    // written now; or, while `source` floods, returned for the caller to hold (empty: written).
    std::string came(const std::string& name, const std::string& source, const std::string& remote);

    // A held accepted line goes to the log: its connection has finished its handshake.
    void release(std::string& heldLine);

    // Connection `name` from `source` has finished its handshake with a key no phone admitted
    // before has. True: its lines are written (its held accepted line now); false: while such
    // strangers flood, it is counted, and the caller writes none of its lines.
    bool secured(const std::string& source, std::string& heldLine);

    // Connection `name` from `source` was closed to make room; `helloName` is the name of its
    // hello, fit for the log, when it had one.
    void closedForRoom(const std::string& name, const std::string& source, std::string& heldLine,
                       const std::optional<std::string>& helloName);

    // Connection `name` from `source` ended before its handshake finished, with `error`, or with
    // none when the peer closed its side.
    void unfinished(const std::string& name, const std::string& source, std::string& heldLine,
                    const std::optional<std::string>& error);

private:
    ConnectionLog& log_;
    LogCoalescer evictionLines_;
    LogCoalescer unfinishedLines_;
    LogCoalescer securedLines_;
};

}  // namespace quarn
