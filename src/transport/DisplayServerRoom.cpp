// The bound on unadmitted peers: who is closed to make room for a newcomer, and the lines that
// hosts connecting by the thousand would otherwise write one by one.
#include "transport/DisplayServer.hpp"

#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "transport/DisplayServerPeer.hpp"

#include <utility>

namespace quarn {

namespace {

// How a summary names handshakes that ended without an error: the peer closed its side.
constexpr const char* kNoReason = "closed";

}  // namespace

void DisplayServer::makeRoom(int id, const std::string& source)
{
    const std::vector<int> closed = room_.arrive(id, source, [this](int peer) { return standing(*pending_.at(peer)); });
    // Copies: each peer leaves the map it is held in.
    for (int victim : closed) evict(std::shared_ptr<Peer>(pending_.at(victim)));
}

UnadmittedRoom::Standing DisplayServer::standing(const Peer& peer) const
{
    using Standing = UnadmittedRoom::Standing;
    if (peer.identity && remembered_.contains(peer.identity->key)) return Standing::remembered;
    if (peer.asking) return Standing::asking;
    switch (peer.link->progress()) {
    case SecureLink::Progress::silent:
        return Standing::silent;
    case SecureLink::Progress::started:
        return Standing::handshaking;
    case SecureLink::Progress::answered:
        return Standing::answered;
    case SecureLink::Progress::secured:
        break;
    }
    return Standing::secured;
}

void DisplayServer::evict(const std::shared_ptr<Peer>& peer)
{
    if (evictionLines_.occurred(peer->source)) {
        noteHeldAcceptedLine(*peer);
        ConnectionLog::note(ConnectionLogLines::closedForRoom(
            Peer::nameOf(peer->id), peer->greeted ? std::optional(peer->loggedName) : std::nullopt));
    }
    // Released here, the peer's link reports no end: its leaving is told now.
    leavePending(peer);
    peer->connection->cancel();
}

void DisplayServer::noteUnfinished(Peer& peer, const std::optional<std::string>& error)
{
    if (!unfinishedLines_.occurred(peer.source, error.value_or(kNoReason))) return;
    noteHeldAcceptedLine(peer);
    if (error) ConnectionLog::note(peer.brokenLine(*error));
}

void DisplayServer::noteHeldAcceptedLine(Peer& peer)
{
    if (!peer.acceptedLine.empty()) ConnectionLog::note(std::exchange(peer.acceptedLine, {}));
}

bool DisplayServer::floods(const std::string& source) const
{
    return evictionLines_.floods(source) || unfinishedLines_.floods(source);
}

void DisplayServer::markAsking(int id)
{
    queue_->async([weakSelf = weak_from_this(), id] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto it = self->pending_.find(id); it != self->pending_.end()) it->second->asking = true;
    });
}

void DisplayServer::setRemembered(std::vector<Bytes> keys)
{
    queue_->async([weakSelf = weak_from_this(), keys = std::move(keys)] {
        if (auto self = weakSelf.lock()) self->remembered_ = std::set<Bytes>(keys.begin(), keys.end());
    });
}

}  // namespace quarn
