#pragma once

#include "transport/link/SecureLink.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

struct Endpoint;

// Who is closed to make room for a connection that arrives while the display server holds as
// many unadmitted connections as it may. Room is shared between the sources the connections
// come from (an IPv4 address, or an IPv6 /64, which one host on a LAN holds whole), so that one
// host that connects by the thousand only ever costs that host:
//
// - a source may hold at most half the places while another source holds one, and a newcomer
//   from a source at that cap closes one of its own;
// - when every place is taken, the source holding the most places gives one up, the
//   newcomer's own among equals; among sources holding as many, the peer that has got least
//   far goes, the oldest among equals;
// - within a source, the peer that has got least far goes first, and the oldest among equals;
// - a peer within its first round trip (kNewcomerGraceSeconds) goes only when nothing but such
//   newcomers is left to choose from, and then the oldest of them: a phone a Wi-Fi round trip
//   away has sent nothing yet when the next connection of a crowd arrives;
// - a peer being asked about goes only when nothing but such peers and remembered phones is
//   left, and a remembered phone only when nothing but remembered phones is left.
//
// The USB bridge's connections come from this computer's own loopback address, which no host
// on the network has: they hold places apart from the network's by the same rule.
//
// A pure rule: it is told of arrivals (with the time) and departures and asked, at an arrival,
// how far each peer has got; ids grow with time, so a lower id is an older peer. Used on one
// queue.
class UnadmittedRoom {
public:
    // How far an unadmitted peer has got, least first.
    enum class Standing { silent, handshaking, answered, secured, asking, remembered };
    using StandingOf = std::function<Standing(int id)>;

    // A newcomer is not closed for another within this long of its arrival (unless every peer
    // that could go is as new): more than a phone's round trip over a slow Wi-Fi, far less than
    // a handshake may take.
    static constexpr double kNewcomerGraceSeconds = 0.25;

    // The room of a process that may hold `descriptors` open descriptors: every place costs
    // one, kDescriptorsForTheRest are kept for everything else the program opens (the desktop,
    // the dongle, the USB bridge, files, refused peers being closed), and of what is left half
    // goes to the room, between kFewestPlaces and kMostPlaces (what a place may hold before
    // admission bounds the memory).
    static constexpr std::uint64_t kDescriptorsForTheRest = 256;
    static constexpr std::size_t kFewestPlaces = 32;
    static constexpr std::size_t kMostPlaces = 512;
    static std::size_t placesFor(std::uint64_t descriptors);

    explicit UnadmittedRoom(std::size_t places);

    // How far a peer has got: a remembered phone (its handshake has proven a key the owner
    // admits without asking), then one the owner is asking about, stand above any progress of
    // the handshake.
    static Standing standingOf(bool remembered, bool asking, SecureLink::Progress progress);

    // The source a connection is counted under: its IPv4 address (the same whether it came
    // over IPv4 or IPv6), or the /64 of its IPv6 address ("2001:db8:1:2::/64", with its scope
    // when it has one); one shared source for connections without an address.
    static std::string sourceOf(const std::optional<Endpoint>& remote);

    // Peer `id` (greater than every earlier one) arrives from `source` at `now` (seconds of a
    // monotonic clock). Returns the peers to close first, in order; they have left the room, and
    // the newcomer has joined it.
    std::vector<int> arrive(int id, const std::string& source, double now, const StandingOf& standingOf);

    // Peer `id` has left (admitted, refused or ended); nothing for an id not in the room.
    void leave(int id);

    std::size_t size() const { return places_.size(); }

private:
    using Holdings = std::map<std::string, std::size_t>;
    struct Place {
        Holdings::iterator source;
        double arrivedAt = 0;
    };
    // A peer as it stands at an arrival, oldest first.
    struct Entry {
        int id = 0;
        const std::string* source = nullptr;  // the key in `held_`: one pointer per source
        Standing standing = Standing::silent;
        bool newcomer = false;  // within its grace
    };
    // The peer of `source` in `tier` to go first: one past its grace before a newcomer, then the
    // one that has got least far (among newcomers, the oldest), the oldest among equals.
    static const Entry* leastFar(const std::vector<Entry>& entries, const std::string* source, int tier);
    static const Entry* chooseToClose(const std::vector<Entry>& entries, const std::string* arriving);

    std::size_t capacity_;
    std::size_t placesPerSource_;
    std::map<int, Place> places_;  // by id, so oldest first
    Holdings held_;                // places held, by source
};

}  // namespace quarn
