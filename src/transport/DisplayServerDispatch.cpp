/*
 * Turns frames from the active phone into calls to the owner. received passes them in one at a
 * time; a payload that does not decode is dropped and the connection stays open. Acks go no
 * further than the flow-control counts.
 */
#include "transport/DisplayServer.hpp"

#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "transport/DisplayServerPeer.hpp"
#include "transport/wire/Wire.hpp"

#include <algorithm>

namespace quarn {

void DisplayServer::closeFlooding()
{
    if (!active_) return;
    // A copy, because ended resets active_ while still using its argument.
    std::shared_ptr<Peer> flooding = active_;
    ConnectionLog::note(ConnectionLogLines::closedForFlooding(Peer::nameOf(flooding->id)));
    flooding->connection->cancel();
    // Called at once, so received sees the peer gone and skips the rest of its record.
    ended(flooding, std::nullopt);
}

void DisplayServer::handle(WireType type, const Bytes& payload, const std::shared_ptr<Peer>& peer)
{
    switch (type) {
    case WireType::hello:
        if (!peer->identity) return;
        if (auto hello = DisplayHello::decode(payload)) onHello(*hello, false, peer->id, *peer->identity);
        return;
    case WireType::touch:
        if (auto touch = TouchEvent::decode(payload)) onTouch(*touch);
        return;
    case WireType::resume:
        onResume();
        return;
    case WireType::ack:
        // From the first ack on, updateBehind judges by unacknowledged video instead of messages
        // in flight.
        acksSeen_ = true;
        // Surplus acks stop at 0, so they earn no credit against later video.
        unacked_ = std::max(unacked_ - 1, 0);
        updateBehind();
        return;
    case WireType::key:
        if (auto key = KeyEvent::decode(payload)) onKey(*key);
        return;
    case WireType::pointer:
        if (auto pointer = PointerEvent::decode(payload)) onPointer(*pointer);
        return;
    case WireType::settings:
        if (auto settings = RemoteSettings::decode(payload)) onSettings(*settings);
        return;
    case WireType::gesture:
        if (payload.empty()) return;
        if (auto gesture = swipeGestureFromRaw(payload[0])) onGesture(*gesture);
        return;
    case WireType::snapshotRequest:
        onSnapshotRequest();
        return;
    case WireType::config:
    case WireType::video:
    case WireType::standby:
    case WireType::denied:
    case WireType::configHEVC:
    case WireType::welcome:
    case WireType::snapshot:
    case WireType::status:
        return;  // these go from the Mac to the phone
    }
}

}  // namespace quarn
