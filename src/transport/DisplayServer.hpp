#pragma once

#include "base/Bytes.hpp"
#include "base/Clock.hpp"
#include "base/SerialQueue.hpp"
#include "model/ConnectionLog.hpp"
#include "platform/ServiceAdvertiser.hpp"
#include "transport/AdvertisedListener.hpp"
#include "transport/PhoneChannel.hpp"
#include "transport/StrangerLog.hpp"
#include "transport/UnadmittedRoom.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/net/Connection.hpp"
#include "transport/net/IoReactor.hpp"
#include "transport/wire/DisplayHello.hpp"
#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/MacInfo.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/RemoteSettings.hpp"
#include "transport/wire/SwipeGesture.hpp"
#include "transport/wire/TouchEvent.hpp"
#include "transport/wire/WireType.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct Platform;

// The desktop end of the phone link. Listens for phones through an `AdvertisedListener` (so that
// they find it), wraps every connection in a server-role secure link, keeps each connection
// pending until the phone has said hello and the owner has admitted it, holds at most one
// admitted (active) phone, dispatches its messages to the handlers of its session and paces the
// video sent to it (through a `PhoneChannel`).
//
// Everything runs on `queue`: the listener, the connections and links, every handler. Public
// operations hop there and return at once; they may be called from any thread. The server's own
// handlers are given once, at construction; the handlers of a phone's session are given when it
// is admitted (`authorize`) and dropped when its session ends, so a phone that has gone, or been
// replaced, reaches nobody.
//
// What hosts on the network can make it hold is bounded: a few hundred unadmitted connections
// at most (`Config::maxUnadmitted`), small messages from each until it is admitted
// (`Config::unadmittedMessageLimit`), and a refused peer for about a second at most. Nor can they
// shut a phone out: a newcomer always gets in and keeps its place through its first round trip,
// and room is shared fairly between the addresses peers come from (`UnadmittedRoom`), so one
// host's flood costs only that host, and a remembered phone (`setRemembered`) goes only to make
// room for another remembered one.
class DisplayServer final : public std::enable_shared_from_this<DisplayServer> {
public:
    struct PeerIdentity {
        Bytes key;         // the phone's Ed25519 public key, proven by the handshake
        std::string code;  // the handshake's verification code, "123 456"
        bool operator==(const PeerIdentity&) const = default;
    };

    static constexpr std::uint16_t kPort = 47821;
    static constexpr const char* kQueueLabel = "jp.kalveno.quarn.display-server";
    static constexpr const char* kThreadName = "quarn.server";
    static constexpr const char* kServiceType = "_quarndisplay._tcp";

    // Connections not yet admitted (handshaking, or waiting for a hello or for the owner) held at
    // once, unless the room is sized to the process (`make(Services)`). Each costs a descriptor
    // and a little memory, and they are what any host on the network can open.
    static constexpr std::size_t kMaxUnadmitted = UnadmittedRoom::kFewestPlaces;
    // The largest record and wire frame a peer may send before it is admitted: ample for a hello
    // or settings message. The admitted phone may send records of RecordReader::kSecuredLimit
    // and frames of WireReader::kMaxPayload.
    static constexpr std::uint32_t kUnadmittedMessageLimit = 64 * 1024;

    struct Config {
        // Tried first; a port of the system's choice when it cannot be had.
        std::uint16_t port = kPort;
        // Numeric address to listen on; empty for every interface.
        std::string host;
        // A connection arriving while this many are unadmitted closes one of them to make room,
        // by the rule of `UnadmittedRoom`: from the address (or IPv6 /64) holding the most, one
        // past its first round trip before a newcomer, the one that has got least far (one that
        // has sent nothing, then one in its handshake whose first message has not been
        // answered, then one whose first message has, then one that has finished it; one the
        // owner is asking the user about, and a remembered phone, last).
        std::size_t maxUnadmitted = kMaxUnadmitted;
        // A peer that sends a larger record or frame before its admission is closed.
        std::uint32_t unadmittedMessageLimit = kUnadmittedMessageLimit;
        // When each unadmitted peer arrived, for its grace as a newcomer; must outlive the server.
        const Clock* clock = &Clock::system();
    };

    // What the server speaks for this computer with.
    struct Services {
        // Advertises the listener; none: the listener is not advertised.
        std::shared_ptr<ServiceAdvertiser> advertiser;
        // This computer's signing key, proven to every peer by the handshake.
        Ed25519PrivateKey key;
        // This computer's record: sent as the welcome to every admitted phone; its id and kind
        // are advertised.
        MacInfo mac;
        // Watches the listener and the connections; must outlive the server.
        IoReactor& reactor;
        // Where the server writes its lines; must outlive the server.
        ConnectionLog& log;

        // This computer as `platform` knows it: its advertiser, the signing key in its secret
        // store (made and stored when there is none; `keyNotSaved` hears when it cannot be, as
        // does `log`) and the record of its host facts.
        static Services of(const Platform& platform, IoReactor& reactor, ConnectionLog& log,
                           const QuarnIdentity::NotSaved& keyNotSaved = {});
    };

    // What the server tells its owner, on its queue, each only when set.
    struct Handlers {
        // The listener is ready on this port: 47821, or one of the system's choice when that was
        // taken.
        std::function<void(std::uint16_t port)> ready;
        // The listener has failed (it is started afresh 2 s later).
        std::function<void(const ConnectionError& error)> failure;
        // A hello: whether it is the first of a pending connection (false: a later one, also one
        // of the active phone), the peer's id, the peer's identity.
        std::function<void(const DisplayHello& hello, bool isNew, int id, const PeerIdentity& peer)> hello;
        // Pending peer `id`, of which `hello` told as a first hello, has gone without `authorize`
        // or `deny`: its connection ended, it was closed to make room, or `drop` refused it.
        std::function<void(int id)> gone;
    };

    // What the server tells about one admitted phone, on its queue, each only when set, from its
    // admission until its session ends (`disconnect` is the last).
    struct SessionHandlers {
        std::function<void(const TouchEvent&)> touch;
        std::function<void(const KeyEvent&)> key;
        std::function<void(const PointerEvent&)> pointer;
        std::function<void(SwipeGesture)> gesture;
        std::function<void()> snapshotRequest;
        // Settings the phone sent, also those it sent before it was admitted.
        std::function<void(const RemoteSettings&)> settings;
        std::function<void()> resume;
        // The phone's connection has ended.
        std::function<void()> disconnect;
        // The video stream is congested and a key frame is wanted.
        std::function<void()> needKeyFrame;
        // The video stream has stopped being behind.
        std::function<void()> caughtUp;
    };

    // `queue` runs everything; it must outlive the server.
    static std::shared_ptr<DisplayServer> make(std::shared_ptr<SerialQueue> queue, Config config, Services services,
                                               Handlers handlers = {});
    // The application's server on its own queue "jp.kalveno.quarn.display-server", its room sized
    // to the descriptors the process may hold (`UnadmittedRoom::placesFor`).
    static std::shared_ptr<DisplayServer> make(Services services, Handlers handlers);

    // Opens the listener and advertises it, on `queue`; called at launch. When no listener can
    // be had on any port, or the listener fails later, it is tried again 2 s later, as often as
    // needed.
    void start();

    // Sets or clears the call token advertised under "call".
    void setCall(std::optional<std::string> call);

    // Admits pending peer `id`, making it the only active peer with `session` as the handlers of
    // its session, and sending it this computer's record as the welcome. `completion` runs on
    // `replyQueue` with true when `id` is now (or already was: its handlers are replaced) the
    // active peer, false when it is gone.
    void authorize(int id, SessionHandlers session, SerialQueue& replyQueue, std::function<void(bool)> completion);

    // This computer's record, as the server was given it. Any thread.
    const MacInfo& mac() const { return services_.mac; }

    // Refuses pending peer `id`: it gets `denied` and is closed once that is sent, or after 1 s
    // at the latest (a peer that stops reading cannot keep it open).
    void deny(int id);

    // The owner is asking the user whether to admit pending peer `id`, or will ask soon, until
    // it calls `authorize` or `deny`. Such a peer is closed to make room only when every other
    // unadmitted peer is one being asked about or a remembered phone. Nothing happens for an id
    // not pending.
    void markAsking(int id);

    // The public keys of the phones the owner admits without asking. Once its handshake has
    // proven one of these keys, a peer is closed to make room only for another such phone.
    void setRemembered(std::vector<Bytes> keys);

    // Refuses and closes every peer, pending or active, with this public key.
    void drop(Bytes key);

    // One message to the active peer; dropped when there is none. Messages sent from one thread
    // leave in the order of the calls.
    void send(WireType type, Bytes payload);

    // One `video` message under flow control: a key frame is always sent; a non-key frame is
    // dropped while 4 or more messages are in flight (asking once for a key frame through
    // `onNeedKeyFrame`) and then until the next key frame.
    void sendVideo(Bytes payload, bool isKey);

    // The video stream to the active phone is behind, and the capture path holds frames back:
    // until the phone's first ack while more than 1 message is in flight, afterwards while more
    // than 2 video messages are unacknowledged. Any thread.
    bool behind() const;

    // The port the listener is ready on, none while there is no ready listener. Any thread.
    std::optional<std::uint16_t> port() const;

    // The active phone came over the USB bridge (a loopback peer); false while there is none.
    // Any thread.
    bool wired() const;

    // Closes the active phone because it sends more than the desktop takes in, with a line in
    // the connection log. Only on the server's queue, from one of its handlers about that phone.
    void closeFlooding();

    // Hands a connection to the server as if the listener had accepted it (the listener's own
    // path; tests give in-memory connections).
    void accept(std::shared_ptr<Connection> connection);

    struct Peer;

    DisplayServer(std::shared_ptr<SerialQueue> queue, Config config, Services services, Handlers handlers);
    ~DisplayServer();

private:
    void makeRoom(int id, const std::string& source);
    void evict(const std::shared_ptr<Peer>& peer);
    void leavePending(const std::shared_ptr<Peer>& peer);
    void received(const Bytes& record, const std::shared_ptr<Peer>& peer);
    void ended(const std::shared_ptr<Peer>& peer, const std::optional<std::string>& error);
    void helloTimeout(const std::shared_ptr<Peer>& peer);
    bool authorizeNow(int id, SessionHandlers& session);
    void activate(const std::shared_ptr<Peer>& peer);
    // The handlers of the active phone's session; none while there is no active phone.
    std::shared_ptr<const SessionHandlers> session() const;
    void refuse(const std::shared_ptr<Peer>& peer);
    void handle(WireType type, const Bytes& payload, const std::shared_ptr<Peer>& peer);
    void closeActive(std::string (*lineFor)(std::string_view peer));
    bool isPending(const std::shared_ptr<Peer>& peer) const;

    std::shared_ptr<SerialQueue> queue_;
    Config config_;
    const Services services_;
    const Handlers handlers_;
    const std::shared_ptr<AdvertisedListener> listener_;
    std::shared_ptr<Peer> active_;
    std::map<int, std::shared_ptr<Peer>> pending_;
    UnadmittedRoom room_;
    int nextID_ = 0;
    std::set<Bytes> remembered_;
    // Lines that hosts on the network could write as fast as they connect.
    StrangerLog strangers_;

    // Sends to the active peer under flow control. Its handlers call the server: nothing else
    // holds it.
    const std::shared_ptr<PhoneChannel> channel_;
};

}  // namespace quarn
