// The bound on unadmitted peers: who is closed to make room for a newcomer, and the lines that
// hosts connecting by the thousand would otherwise write one by one.
#include "transport/DisplayServer.hpp"

#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "transport/DisplayServerPeer.hpp"

namespace quarn {

void DisplayServer::makeRoom()
{
    while (!pending_.empty() && pending_.size() >= config_.maxUnadmitted) {
        // Ids grow with time: among peers of equal standing the first is the oldest, and the
        // oldest silent one cannot be bettered. A copy: the peer leaves the map it is held in.
        std::shared_ptr<Peer> leastFar;
        Standing lowest = Standing::remembered;
        for (const auto& [id, peer] : pending_) {
            const Standing current = standing(*peer);
            if (leastFar && current >= lowest) continue;
            leastFar = peer;
            lowest = current;
            if (lowest == Standing::silent) break;
        }
        evict(leastFar);
    }
}

DisplayServer::Standing DisplayServer::standing(const Peer& peer) const
{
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
    if (!peer->identity) noteUnfinished(*peer, std::nullopt);
    if (evictionLines_.occurred()) {
        ConnectionLog::note(ConnectionLogLines::closedForRoom(
            Peer::nameOf(peer->id), peer->greeted ? std::optional(peer->loggedName) : std::nullopt));
    }
    // Released here, the peer's link reports no end: its leaving is told now.
    leavePending(peer);
    peer->connection->cancel();
}

void DisplayServer::noteUnfinished(const Peer& peer, const std::optional<std::string>& error)
{
    if (!unfinishedLines_.occurred()) return;
    ConnectionLog::note(peer.acceptedLine);
    if (error) ConnectionLog::note(peer.brokenLine(*error));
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
