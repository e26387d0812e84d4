#include "support/PhoneClient.hpp"

#include "transport/SocketConnection.hpp"
#include "transport/Wire.hpp"

namespace quarn::testing {

struct PhoneClient::Private {};

std::shared_ptr<PhoneClient> PhoneClient::make(std::shared_ptr<Connection> connection, SerialQueue& queue,
                                               Options options)
{
    return std::make_shared<PhoneClient>(Private{}, std::move(connection), queue, options);
}

std::shared_ptr<PhoneClient> PhoneClient::connect(const std::string& host, std::uint16_t port, SerialQueue& queue,
                                                  Options options)
{
    return make(SocketConnection::connect(host, port), queue, options);
}

PhoneClient::PhoneClient(Private, std::shared_ptr<Connection> connection, SerialQueue& queue, Options options)
    : publicKey_(identity_.publicKey()),
      link_(SecureLink::make(std::move(connection), SecureLink::Role::client, queue, identity_)),
      options_(options)
{
}

void PhoneClient::start()
{
    std::weak_ptr<PhoneClient> weakSelf = weak_from_this();
    link_->onSecure = [weakSelf](const SecureResult& result) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->code_ = result.code;
        if (self->onSecure) self->onSecure(result.code);
    };
    link_->onData = [weakSelf](Bytes record) {
        if (auto self = weakSelf.lock()) self->received(record);
    };
    link_->onEnd = [weakSelf](const std::optional<LinkError>& error) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->ended_ = true;
        self->endError_ = error;
        if (self->onEnd) self->onEnd(error);
    };
    link_->start();
}

void PhoneClient::close()
{
    link_->connection().cancel();
}

void PhoneClient::received(const Bytes& record)
{
    reader_.append(record);
    for (;;) {
        std::optional<WireReader::Frame> frame;
        try {
            frame = reader_.next();
        } catch (const WireTooLarge&) {
            close();
            return;
        }
        if (!frame) return;
        ++counts_[frame->type];
        const bool isVideo = frame->type == WireType::video;
        if (isVideo && options_.ackVideo) sendAck();
        if (onFrame) onFrame(*frame);
        if (!isVideo || options_.keepVideo) frames_.push_back(std::move(*frame));
    }
}

int PhoneClient::count(WireType type) const
{
    auto it = counts_.find(type);
    return it == counts_.end() ? 0 : it->second;
}

std::optional<MacInfo> PhoneClient::welcome() const
{
    for (const WireReader::Frame& frame : frames_) {
        if (frame.type == WireType::welcome) return MacInfo::decode(frame.payload);
    }
    return std::nullopt;
}

void PhoneClient::sendFrame(WireType type, const Bytes& payload)
{
    sendRecord(Wire::frame(type, payload));
}

void PhoneClient::sendRecord(const Bytes& plaintext)
{
    link_->send(plaintext, {});
}

void PhoneClient::sendHello(const DisplayHello& hello)
{
    if (auto payload = hello.encode()) sendFrame(WireType::hello, *payload);
}

void PhoneClient::sendSettings(const RemoteSettings& settings)
{
    if (auto payload = settings.encode()) sendFrame(WireType::settings, *payload);
}

void PhoneClient::sendTouch(const TouchEvent& touch)
{
    sendFrame(WireType::touch, touch.encode());
}

void PhoneClient::sendKey(const KeyEvent& key)
{
    sendFrame(WireType::key, key.encode());
}

void PhoneClient::sendPointer(const PointerEvent& pointer)
{
    sendFrame(WireType::pointer, pointer.encode());
}

void PhoneClient::sendGesture(SwipeGesture gesture)
{
    sendFrame(WireType::gesture, {static_cast<std::uint8_t>(gesture)});
}

void PhoneClient::requestSnapshot()
{
    sendFrame(WireType::snapshotRequest, {});
}

void PhoneClient::sendResume()
{
    sendFrame(WireType::resume, {});
}

void PhoneClient::sendAck()
{
    sendFrame(WireType::ack, {});
}

}  // namespace quarn::testing
