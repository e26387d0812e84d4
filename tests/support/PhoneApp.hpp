#pragma once

#include "base/Bytes.hpp"
#include "base/SerialQueue.hpp"
#include "support/PhoneClient.hpp"
#include "transport/wire/DisplayHello.hpp"
#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/MacInfo.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/RemoteSettings.hpp"
#include "transport/wire/SwipeGesture.hpp"
#include "transport/wire/TouchEvent.hpp"
#include "transport/wire/WireReader.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

// The phone's receiver app as far as the Mac relies on it: over the phone's end of the secure
// link (`PhoneClient`), wire frames both ways. It keeps and counts every frame it receives and
// acks each video message at once (unless told not to). Everything runs on `queue`; the send
// methods may be called from any thread once the handshake has finished (earlier sends are
// dropped by the link).
class PhoneApp {
public:
    struct Options {
        bool ackVideo = true;
        // Keep video payloads among `frames()`; a long-running simulator only counts them.
        bool keepVideo = true;
        // The phone's identity key; a new one when none (a phone seen for the first time).
        std::optional<Ed25519PrivateKey> identity;
    };

    // A phone with a new identity key of its own.
    static std::shared_ptr<PhoneApp> make(SerialQueue& queue, Options options);
    PhoneApp(SerialQueue& queue, Options options);

    PhoneApp(const PhoneApp&) = delete;
    PhoneApp& operator=(const PhoneApp&) = delete;

    // Set before connecting; called on `queue`.
    std::function<void(const std::string& code)> onSecure;
    std::function<void(const WireReader::Frame& frame)> onFrame;
    std::function<void(const std::optional<LinkError>& error)> onEnd;

    // Reaches the Mac over TCP at a numeric address, or over a connection made elsewhere (not
    // started yet); then runs the handshake.
    void connect(IoReactor& reactor, const std::string& host, std::uint16_t port);
    void start(std::shared_ptr<Connection> connection);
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
    // `completion` runs on `queue` once the record is handed to the system, or has failed.
    void sendRecord(const Bytes& plaintext, Connection::SendCompletion completion = nullptr);

    // Read on `queue`.
    const Bytes& publicKey() const { return publicKey_; }
    const Ed25519PrivateKey& identity() const { return client_.identity(); }
    std::optional<std::string> code() const;
    bool ended() const { return client_.ended; }
    const std::optional<LinkError>& endError() const { return client_.endError; }
    const std::vector<WireReader::Frame>& frames() const { return frames_; }
    int count(WireType type) const;
    std::optional<MacInfo> welcome() const;

private:
    void received(const Bytes& record);

    PhoneClient client_;
    Bytes publicKey_;
    Options options_;
    WireReader reader_;
    std::vector<WireReader::Frame> frames_;
    std::map<WireType, int> counts_;
};

}  // namespace quarn::testing
