#pragma once

#include "transport/link/SecureLink.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

struct Endpoint;

// Who is closed to make room for a connection that arrives while the display server holds as
// many unadmitted connections as it may. Room is shared between the addresses the connections
// come from, so that one host that connects by the thousand only ever costs that host:
//
// - an address may hold at most half the places while another address holds one, and a
//   newcomer from an address at that cap closes one of its own;
// - when every place is taken, the address holding the most places gives one up, the
//   newcomer's own among equals;
// - within an address, the peer that has got least far goes first, and the oldest among equals;
// - a peer being asked about goes only when nothing but such peers and remembered phones is
//   left, and a remembered phone only when nothing but remembered phones is left.
//
// The USB bridge's connections come from this computer's own loopback address, which no host
// on the network has: they hold places apart from the network's by the same rule.
//
// A pure rule: it is told of arrivals and departures and asked, at an arrival, how far each
// peer has got; ids grow with time, so a lower id is an older peer. Used on one queue.
class UnadmittedRoom {
public:
    // How far an unadmitted peer has got, least first.
    enum class Standing { silent, handshaking, answered, secured, asking, remembered };
    using StandingOf = std::function<Standing(int id)>;

    explicit UnadmittedRoom(std::size_t places);

    // How far a peer has got: a remembered phone (its handshake has proven a key the owner
    // admits without asking), then one the owner is asking about, stand above any progress of
    // the handshake.
    static Standing standingOf(bool remembered, bool asking, SecureLink::Progress progress);

    // The address a connection is counted under: its host, an IPv4 address the same whether it
    // came over IPv4 or IPv6; one shared source for connections without an address.
    static std::string sourceOf(const std::optional<Endpoint>& remote);

    // Peer `id` (greater than every earlier one) arrives from `source`. Returns the peers to
    // close first, in order; they have left the room, and the newcomer has joined it.
    std::vector<int> arrive(int id, const std::string& source, const StandingOf& standingOf);

    // Peer `id` has left (admitted, refused or ended); nothing for an id not in the room.
    void leave(int id);

    std::size_t size() const { return sources_.size(); }
    std::size_t placesPerSource() const { return placesPerSource_; }

private:
    // A peer as it stands at an arrival, oldest first.
    struct Entry {
        int id = 0;
        const std::string* source = nullptr;
        Standing standing = Standing::silent;
    };

    // The peer of `source` (every source when none) in `tier` that has got least far, the
    // oldest among equals.
    static const Entry* leastFar(const std::vector<Entry>& entries, const std::string* source, int tier);
    const Entry* chooseToClose(const std::vector<Entry>& entries, const std::string& arriving) const;

    std::size_t places_;
    std::size_t placesPerSource_;
    std::map<int, std::string> sources_;  // by id, so oldest first
    std::map<std::string, std::size_t> held_;
};

}  // namespace quarn
