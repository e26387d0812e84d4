/*
 * Keeps a listener open and its port advertised, and starts again after failures. start() posts
 * open() to the queue, open() creates a listener, and its state changes arrive in changed(), which
 * advertises on ready and on failure withdraws and calls retry(). retry() leads back to open()
 * after the pause. The state is worked on in tasks and handlers given to the one queue, and these
 * hold the object weakly, so pending work does not keep it alive.
 */
#include "transport/AdvertisedListener.hpp"

#include "model/ConnectionLogLines.hpp"

#include <cerrno>
#include <utility>

namespace quarn {

namespace {

// A listener that failed, or could not be had, is tried again after this pause.
constexpr double kListenerRetrySeconds = 2.0;

}  // namespace

// The object must be owned by a shared_ptr, as here: otherwise weak_from_this() is empty and the
// queued tasks find nothing to act on.
std::shared_ptr<AdvertisedListener> AdvertisedListener::make(std::shared_ptr<SerialQueue> queue, IoReactor& reactor,
                                                             Config config,
                                                             std::shared_ptr<ServiceAdvertiser> advertiser,
                                                             ConnectionLog& log)
{
    return std::make_shared<AdvertisedListener>(std::move(queue), reactor, std::move(config), std::move(advertiser),
                                                log);
}

AdvertisedListener::AdvertisedListener(std::shared_ptr<SerialQueue> queue, IoReactor& reactor, Config config,
                                       std::shared_ptr<ServiceAdvertiser> advertiser, ConnectionLog& log)
    : queue_(std::move(queue)),
      reactor_(reactor),
      config_(std::move(config)),
      advertiser_(std::move(advertiser)),
      log_(log)
{}

AdvertisedListener::~AdvertisedListener()
{
    // There is no listener before the first successful open() or while attempts to create one keep
    // failing.
    if (listener_) listener_->cancel();
}

void AdvertisedListener::start()
{
    queue_->async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->open();
    });
}

void AdvertisedListener::open()
{
    std::shared_ptr<Listener> listener;
    try {
        listener = Listener::create(reactor_, config_.port, config_.tcp, config_.host);
    } catch (const ConnectionError&) {
        // The configured port cannot be had, so any free one is taken. Clients can still find it,
        // since changed() advertises the port the listener reports. Each later open() tries the
        // configured port first again.
        try {
            listener = Listener::create(reactor_, Listener::kAnyPort, config_.tcp, config_.host);
        } catch (const ConnectionError&) {
            // Usually a passing shortage of descriptors or memory.
            retry(nullptr);
            return;
        }
    }
    std::weak_ptr<AdvertisedListener> weakSelf = weak_from_this();
    // The listener stores this handler, so a strong pointer to itself in it would form a cycle and
    // keep the listener from being freed.
    std::weak_ptr<Listener> weakListener = listener;
    listener->setNewConnectionHandler([weakSelf](std::shared_ptr<Connection> connection) {
        if (auto self = weakSelf.lock()) self->onConnection(std::move(connection));
    });
    listener->setStateHandler(
        [weakSelf, weakListener](Listener::State state, const std::optional<ConnectionError>& error) {
            auto self = weakSelf.lock();
            auto listener = weakListener.lock();
            if (self && listener) self->changed(listener, state, error);
        });
    listener->start(*queue_);
    listener_ = listener;
}

void AdvertisedListener::changed(const std::shared_ptr<Listener>& listener, Listener::State state,
                                 const std::optional<ConnectionError>& error)
{
    if (state == Listener::State::ready) {
        log_.note(ConnectionLogLines::listening(listener->port()));
        listeningPort_ = listener->port();
        if (advertiser_) advertiser_->advertise(config_.serviceType, listener->port(), txt());
        onReady(listener->port());
        return;
    }
    // States other than ready and failed need no action.
    if (state != Listener::State::failed) return;
    // A failure that comes without an error is reported as a general I/O error, so the log and
    // onFailure() have something to tell.
    const ConnectionError failure = error.value_or(ConnectionError(EIO));
    log_.note(ConnectionLogLines::listenerFailed(failure.what()));
    // Zero makes port() return nothing until the next listener is ready.
    listeningPort_ = 0;
    if (advertiser_) advertiser_->withdraw();
    onFailure(failure);
    listener->cancel();
    retry(listener);
}

// Takes the listener that failed, or null when none could be created. In the null case the check
// below passes only while listener_ is still empty, so an attempt that has been overtaken by a
// stored listener ends quietly.
void AdvertisedListener::retry(const std::shared_ptr<Listener>& failed)
{
    std::weak_ptr<AdvertisedListener> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakFailed = failed;
    queue_->asyncAfter(kListenerRetrySeconds, [weakSelf, weakFailed] {
        auto self = weakSelf.lock();
        // Nothing to do when another listener has been stored meanwhile.
        if (!self || self->listener_ != weakFailed.lock()) return;
        // Dropped before open(), so that if creation fails again listener_ is empty and matches
        // the null that open() passes to retry().
        self->listener_.reset();
        self->open();
    });
}

std::optional<std::uint16_t> AdvertisedListener::port() const
{
    // Read once, so the value tested is the value returned.
    std::uint16_t port = listeningPort_;
    if (port == 0) return std::nullopt;
    return port;
}

ServiceAdvertiser::TxtRecord AdvertisedListener::txt() const
{
    // Works on a copy, so the configured record stays free of the call and the entry disappears
    // once the call is cleared.
    ServiceAdvertiser::TxtRecord record = config_.record;
    if (call_) record["call"] = *call_;
    return record;
}

void AdvertisedListener::setCall(std::optional<std::string> call)
{
    queue_->async([weakSelf = weak_from_this(), call = std::move(call)] {
        auto self = weakSelf.lock();
        // An unchanged call causes neither an update nor a log line.
        if (!self || self->call_ == call) return;
        self->call_ = call;
        // Without a listener the call is only remembered; changed() includes it through txt() when
        // the next one is ready.
        if (self->listener_ && self->advertiser_) self->advertiser_->updateTxt(self->txt());
        self->log_.note(ConnectionLogLines::calling(call.has_value()));
    });
}

}  // namespace quarn
