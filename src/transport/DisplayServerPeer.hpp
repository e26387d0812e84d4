#pragma once

#include "base/Cancellable.hpp"
#include "model/ConnectionLogLines.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/wire/WireReader.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quarn {

// One connection of the display server: pending until it is admitted, then the active peer.
struct DisplayServer::Peer {
    // How the connection-log lines of the display server name a connection.
    static std::string nameOf(int id) { return "#" + std::to_string(id); }

    ~Peer() { helloTimer.cancel(); }

    std::string brokenLine(const std::string& error) const { return ConnectionLogLines::broken(nameOf(id), error); }

    std::shared_ptr<Connection> connection;
    std::shared_ptr<SecureLink> link;
    int id = 0;
    // The address it came from, as the room and the log count it.
    std::string source;
    WireReader reader;
    bool greeted = false;
    bool asking = false;  // the owner is asking the user about this peer
    std::optional<PeerIdentity> identity;
    std::optional<Bytes> pendingSettings;
    std::optional<DisplayHello> laterHello;
    // The accepted line, held while the peer's address floods, until it is written.
    std::string acceptedLine;
    // The name from the hello, fit for the log.
    std::string loggedName;
    Cancellable helloTimer;
};

}  // namespace quarn
