#pragma once

#include "base/Bytes.hpp"
#include "base/SerialQueue.hpp"
#include "transport/Connection.hpp"
#include "transport/DisplayHello.hpp"
#include "transport/Ed25519Key.hpp"
#include "transport/KeyEvent.hpp"
#include "transport/LinkError.hpp"
#include "transport/MacInfo.hpp"
#include "transport/PointerEvent.hpp"
#include "transport/RemoteSettings.hpp"
#include "transport/SecureLink.hpp"
#include "transport/SwipeGesture.hpp"
#include "transport/TouchEvent.hpp"
#include "transport/WireReader.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

// The phone's receiver app as far as the Mac relies on it: the client side of the secure
// handshake, then wire frames both ways. It keeps and counts every frame it receives and acks
// each video message at once (unless told not to). Everything runs on `queue`; the send methods
// may be called from any thread once the handshake has finished (earlier sends are dropped by
// the link).
class PhoneClient final : public std::enable_shared_from_this<PhoneClient> {
public:
    struct Options {
        bool ackVideo = true;
        // Keep video payloads among `frames()`; a long-running simulator only counts them.
        bool keepVideo = true;
    };

    // A phone on `connection` (not started yet) with a new identity key of its own.
    static std::shared_ptr<PhoneClient> make(std::shared_ptr<Connection> connection, SerialQueue& queue,
                                             Options options);
    // A phone reaching the Mac over TCP at a numeric address.
    static std::shared_ptr<PhoneClient> connect(const std::string& host, std::uint16_t port, SerialQueue& queue,
                                                Options options);

    // Set before `start()`; called on `queue`.
    std::function<void(const std::string& code)> onSecure;
    std::function<void(const WireReader::Frame& frame)> onFrame;
    std::function<void(const std::optional<LinkError>& error)> onEnd;

    // Starts the connection and the handshake; call on `queue` or before it runs.
    void start();
    // Closes the connection.
    void close();

    void sendHello(const DisplayHello& hello);
    void sendSettings(const RemoteSettings& settings);
    void sendTouch(const TouchEvent& touch);
    void sendKey(const KeyEvent& key);
    void sendPointer(const PointerEvent& pointer);
    void sendGesture(SwipeGesture gesture);
    void requestSnapshot();
    void sendResume();
    void sendAck();
    // Any frame, also one the app would never send.
    void sendFrame(WireType type, const Bytes& payload);
    // One record holding these bytes as they are: several frames, or a piece of one.
    void sendRecord(const Bytes& plaintext);

    // Read on `queue`.
    const Bytes& publicKey() const { return publicKey_; }
    const std::optional<std::string>& code() const { return code_; }
    bool ended() const { return ended_; }
    const std::optional<LinkError>& endError() const { return endError_; }
    const std::vector<WireReader::Frame>& frames() const { return frames_; }
    int count(WireType type) const;
    std::optional<MacInfo> welcome() const;

    struct Private;
    PhoneClient(Private, std::shared_ptr<Connection> connection, SerialQueue& queue, Options options);

private:
    void received(const Bytes& record);

    Ed25519PrivateKey identity_;
    Bytes publicKey_;
    std::shared_ptr<SecureLink> link_;
    Options options_;
    WireReader reader_;
    std::optional<std::string> code_;
    bool ended_ = false;
    std::optional<LinkError> endError_;
    std::vector<WireReader::Frame> frames_;
    std::map<WireType, int> counts_;
};

}  // namespace quarn::testing
