#include "transport/DisplayServer.hpp"

#include "base/ThreadQueue.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "platform/Platform.hpp"
#include "transport/DisplayServerPeer.hpp"
#include "transport/link/QuarnIdentity.hpp"

namespace quarn {

namespace {

// A listener that failed, or could not be had, is tried again after this pause.
constexpr double kListenerRetrySeconds = 2.0;

// No delay for small input messages; keep-alive finds a vanished phone within about 10 s.
const TcpOptions kTcpOptions{.noDelay = true,
                             .keepAlive = true,
                             .keepAliveIdleSeconds = 4,
                             .keepAliveIntervalSeconds = 2,
                             .keepAliveCount = 3};

}  // namespace

DisplayServer::Services DisplayServer::Services::of(const Platform& platform)
{
    Ed25519PrivateKey key = QuarnIdentity::loadOrCreate(platform.secretStore.get());
    MacInfo mac = MacInfo::build(key, *platform.hostFacts);
    return {platform.serviceAdvertiser, std::move(key), std::move(mac)};
}

std::shared_ptr<DisplayServer> DisplayServer::make(std::shared_ptr<SerialQueue> queue, Config config,
                                                   Services services)
{
    return std::make_shared<DisplayServer>(std::move(queue), std::move(config), std::move(services));
}

std::shared_ptr<DisplayServer> DisplayServer::make(Services services)
{
    return make(std::make_shared<ThreadQueue>(kQueueLabel, kThreadName), Config{}, std::move(services));
}

DisplayServer::DisplayServer(std::shared_ptr<SerialQueue> queue, Config config, Services services)
    : queue_(std::move(queue)),
      config_(std::move(config)),
      services_(std::move(services)),
      room_(config_.maxUnadmitted),
      evictionLines_(*queue_, [](std::size_t count) {
          return ConnectionLogLines::othersClosedForRoom(count);
      }),
      unfinishedLines_(*queue_, [](std::size_t count) {
          return ConnectionLogLines::othersUnfinished(count);
      })
{
}

DisplayServer::~DisplayServer()
{
    if (listener_) listener_->cancel();
}

void DisplayServer::start()
{
    queue_->async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->startListener();
    });
}

void DisplayServer::startListener()
{
    std::shared_ptr<Listener> listener;
    try {
        listener = Listener::create(config_.port, kTcpOptions, config_.host);
    } catch (const ConnectionError&) {
        try {
            listener = Listener::create(Listener::kAnyPort, kTcpOptions, config_.host);
        } catch (const ConnectionError&) {
            // Usually a passing shortage of descriptors or memory.
            retryListener(nullptr);
            return;
        }
    }
    std::weak_ptr<DisplayServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakListener = listener;
    listener->setNewConnectionHandler([weakSelf](std::shared_ptr<Connection> connection) {
        if (auto self = weakSelf.lock()) self->accept(std::move(connection));
    });
    listener->setStateHandler([weakSelf, weakListener](Listener::State state,
                                                       const std::optional<ConnectionError>& error) {
        auto self = weakSelf.lock();
        auto listener = weakListener.lock();
        if (self && listener) self->listenerChanged(listener, state, error);
    });
    listener->start(*queue_);
    listener_ = listener;
}

void DisplayServer::listenerChanged(const std::shared_ptr<Listener>& listener, Listener::State state,
                                    const std::optional<ConnectionError>& error)
{
    if (state == Listener::State::ready) {
        ConnectionLog::note(ConnectionLogLines::listening(listener->port()));
        listeningPort_ = listener->port();
        if (services_.advertiser) services_.advertiser->advertise(kServiceType, listener->port(), txt());
        onReady(listener->port());
        return;
    }
    if (state != Listener::State::failed) return;
    const ConnectionError failure = error.value_or(ConnectionError(EIO));
    ConnectionLog::note(ConnectionLogLines::listenerFailed(failure.what()));
    listeningPort_ = 0;
    if (services_.advertiser) services_.advertiser->withdraw();
    onFailure(failure);
    listener->cancel();
    retryListener(listener);
}

void DisplayServer::retryListener(const std::shared_ptr<Listener>& failed)
{
    std::weak_ptr<DisplayServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakFailed = failed;
    queue_->asyncAfter(kListenerRetrySeconds, [weakSelf, weakFailed] {
        auto self = weakSelf.lock();
        // Nothing to do when another listener has been stored meanwhile.
        if (!self || self->listener_ != weakFailed.lock()) return;
        self->listener_.reset();
        self->startListener();
    });
}

std::optional<std::uint16_t> DisplayServer::port() const
{
    std::uint16_t port = listeningPort_;
    if (port == 0) return std::nullopt;
    return port;
}

ServiceAdvertiser::TxtRecord DisplayServer::txt() const
{
    ServiceAdvertiser::TxtRecord record{{"id", services_.mac.id}, {"k", services_.mac.kind}};
    if (call_) record["call"] = *call_;
    return record;
}

void DisplayServer::setCall(std::optional<std::string> call)
{
    queue_->async([weakSelf = weak_from_this(), call = std::move(call)] {
        auto self = weakSelf.lock();
        if (!self || self->call_ == call) return;
        self->call_ = call;
        if (self->listener_ && self->services_.advertiser) self->services_.advertiser->updateTxt(self->txt());
        ConnectionLog::note(ConnectionLogLines::calling(call.has_value()));
    });
}

}  // namespace quarn
