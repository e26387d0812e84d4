/*
 * Plays the phone's side of the link for tests. Decrypted records from the client feed a frame
 * reader; each complete frame is counted, acknowledged if it is video and the options ask for it,
 * shown to the test's handler and then perhaps stored. Outgoing messages are encoded, framed and
 * handed to the client as one record each.
 */
#include "support/PhoneApp.hpp"

#include "transport/wire/Wire.hpp"

namespace quarn::testing {

std::shared_ptr<PhoneApp> PhoneApp::make(SerialQueue& queue, Options options)
{
    return std::make_shared<PhoneApp>(queue, options);
}

PhoneApp::PhoneApp(SerialQueue& queue, Options options)
    : client_(queue, options.identity.value_or(Ed25519PrivateKey())),
      publicKey_(client_.identity().publicKey()),
      options_(options)
{
    // Frames are kept here; the link's own record of messages would only grow.
    client_.keepMessages = false;
    client_.onMessage = [this](const Bytes& record) { received(record); };
    // The test's handler is looked up when the event comes, so it can be set after construction.
    client_.onSecured = [this](const SecureResult& result) {
        if (onSecure) onSecure(result.code);
    };
    client_.onEnded = [this](const std::optional<LinkError>& error) {
        if (onEnd) onEnd(error);
    };
}

void PhoneApp::connect(IoReactor& reactor, const std::string& host, std::uint16_t port)
{
    client_.connect(reactor, host, port);
}

void PhoneApp::start(std::shared_ptr<Connection> connection)
{
    client_.start(std::move(connection));
}

void PhoneApp::close()
{
    client_.close();
}

std::optional<std::string> PhoneApp::code() const
{
    // There is no code until the client's handshake has secured the link.
    if (!client_.secured) return std::nullopt;
    return client_.secured->code;
}

void PhoneApp::received(const Bytes& record)
{
    reader_.append(record);
    // A record may complete several frames or none; the reader keeps an unfinished one for the
    // next record.
    for (;;) {
        std::optional<WireReader::Frame> frame;
        try {
            frame = reader_.next();
        } catch (const WireTooLarge&) {
            // A frame that is too large ends the link, while frames already taken from the same
            // record stay counted and delivered.
            close();
            return;
        }
        if (!frame) return;
        // Counted before the storage choice: three video frames with keepVideo off give a count of
        // 3 and no stored frames.
        ++counts_[frame->type];
        const bool isVideo = frame->type == WireType::video;
        if (isVideo && options_.ackVideo) sendAck();
        // Runs before the frame is moved into storage, so the handler does not find it among the
        // stored frames yet.
        if (onFrame) onFrame(*frame);
        if (!isVideo || options_.keepVideo) frames_.push_back(std::move(*frame));
    }
}

int PhoneApp::count(WireType type) const
{
    auto it = counts_.find(type);
    // Looks up without inserting, so a type never received gives 0.
    return it == counts_.end() ? 0 : it->second;
}

std::optional<MacInfo> PhoneApp::welcome() const
{
    // The first welcome kept is the one decoded, even if more follow.
    for (const WireReader::Frame& frame : frames_) {
        if (frame.type == WireType::welcome) return MacInfo::decode(frame.payload);
    }
    return std::nullopt;
}

void PhoneApp::sendFrame(WireType type, const Bytes& payload)
{
    sendRecord(Wire::frame(type, payload));
}

// Takes plaintext without framing it, so a test can send broken frames or several in one record.
void PhoneApp::sendRecord(const Bytes& plaintext, Connection::SendCompletion completion)
{
    client_.send(plaintext, std::move(completion));
}

void PhoneApp::sendHello(const DisplayHello& hello)
{
    // A hello that cannot be encoded is silently not sent.
    if (auto payload = hello.encode()) sendFrame(WireType::hello, *payload);
}

void PhoneApp::sendSettings(const RemoteSettings& settings)
{
    if (auto payload = settings.encode()) sendFrame(WireType::settings, *payload);
}

void PhoneApp::sendTouch(const TouchEvent& touch)
{
    sendFrame(WireType::touch, touch.encode());
}

void PhoneApp::sendKey(const KeyEvent& key)
{
    sendFrame(WireType::key, key.encode());
}

void PhoneApp::sendPointer(const PointerEvent& pointer)
{
    sendFrame(WireType::pointer, pointer.encode());
}

void PhoneApp::sendGesture(SwipeGesture gesture)
{
    // The payload is a single byte, the gesture's enum value.
    sendFrame(WireType::gesture, {static_cast<std::uint8_t>(gesture)});
}

void PhoneApp::requestSnapshot()
{
    sendFrame(WireType::snapshotRequest, {});
}

void PhoneApp::sendResume()
{
    sendFrame(WireType::resume, {});
}

void PhoneApp::sendAck()
{
    // The frame type is the whole message, so the payload is empty.
    sendFrame(WireType::ack, {});
}

}  // namespace quarn::testing
