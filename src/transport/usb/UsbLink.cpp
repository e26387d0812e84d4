/*
 * Polls usbmuxd for a phone and, once a device accepts, copies bytes both ways between that tunnel
 * and the local listener. tick() finds the tunnel, bridge() sets up the two connections, and from
 * then on each direction drives itself: read() hands its bytes to forward() and then asks for
 * more. Either side's end or error leads to teardown(), after which the timer's ticks look for a
 * phone again. Callbacks carry the number of their bridge, and current() turns away those whose
 * bridge is over.
 */
#include "transport/usb/UsbLink.hpp"

#include "base/Call.hpp"
#include "base/ThreadQueue.hpp"
#include "transport/net/SocketConnection.hpp"

#include <fcntl.h>

#include <algorithm>

namespace quarn {

namespace {

constexpr double kFirstTickSeconds = 1.0;
constexpr double kPollIntervalSeconds = 2.0;
// A bridge that ends sooner than this counts as broken down and delays the next attempt.
constexpr double kShortBridgeSeconds = 5.0;
// The value is doubled before use, so the first wait is 4 s, then 8, 16, 32 and 60. The header
// starts backoffSeconds_ at the same 2 s, and the two must agree.
constexpr double kInitialBackoffSeconds = 2.0;
constexpr double kMaxBackoffSeconds = 60.0;
// The most taken from either side at a time.
constexpr std::size_t kMaxChunkBytes = 1 << 20;
constexpr const char* kLoopbackHost = "127.0.0.1";

}  // namespace

UsbLink::UsbLink(IoReactor& reactor, std::string muxSocketPath, Handlers handlers)
    : UsbLink(std::make_unique<ThreadQueue>(kQueueLabel, kThreadName), Clock::system(), reactor,
              std::move(muxSocketPath), std::move(handlers))
{}

UsbLink::UsbLink(std::unique_ptr<SerialQueue> queue, Clock& clock, IoReactor& reactor, std::string muxSocketPath,
                 Handlers handlers, std::size_t maxQueuedBytes)
    : queue_(std::move(queue)),
      clock_(clock),
      reactor_(reactor),
      mux_(std::move(muxSocketPath)),
      handlers_(std::move(handlers)),
      maxQueuedBytes_(maxQueuedBytes)
{}

// Wraps a fixed port in a handler that gives the same answer each time, and leaves serviceChanged
// unset.
UsbLink::UsbLink(std::unique_ptr<SerialQueue> queue, Clock& clock, IoReactor& reactor, std::string muxSocketPath,
                 std::uint16_t listenerPort, std::size_t maxQueuedBytes)
    : UsbLink(std::move(queue), clock, reactor, std::move(muxSocketPath),
              {.listenerPort = [listenerPort]() -> std::optional<std::uint16_t> { return listenerPort; },
               .serviceChanged = {}},
              maxQueuedBytes)
{}

// Callbacks still to come find their weak pointer expired and do nothing. The connections exist
// only while a bridge is up, hence the checks.
UsbLink::~UsbLink()
{
    firstTick_.cancel();
    timer_.cancel();
    if (local_) local_->cancel();
    if (io_) io_->cancel();
}

void UsbLink::start()
{
    std::weak_ptr<UsbLink> weak = weak_from_this();
    firstTick_ = queue_->asyncAfter(kFirstTickSeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The repeating timer is made by the first tick, so polls fall about 1, 3, 5 s after
        // start(). It runs on during a bridge, when tick() returns at once.
        self->timer_ = self->queue_->every(kPollIntervalSeconds, [weak] {
            if (auto link = weak.lock()) link->tick();
        });
        self->tick();
    });
}

void UsbLink::tick()
{
    if (active_) return;
    if (clock_.uptime() < retryAtUptime_) return;
    // Without a listener there is nothing to bridge the phone to.
    std::optional<std::uint16_t> listenerPort = handlers_.listenerPort();
    if (!listenerPort) return;
    const std::optional<std::vector<UsbMux::DeviceId>> devices = mux_.usbDevices();
    // serviceAnswers_ is empty until the first poll, and an empty optional differs from both true
    // and false, so the first result is always told.
    if (devices.has_value() != serviceAnswers_) {
        serviceAnswers_ = devices.has_value();
        call(handlers_.serviceChanged, *serviceAnswers_);
    }
    if (!devices) return;
    // Devices are tried in the order usbmuxd lists them, and the first one that accepts ends the
    // search.
    for (UsbMux::DeviceId device : *devices) {
        UniqueFd tunnel = mux_.connect(device, kPhonePort);
        if (tunnel) {
            bridge(std::move(tunnel), *listenerPort);
            return;
        }
    }
    // Every device refused (or none is attached): no back-off, the next tick tries again.
}

void UsbLink::bridge(UniqueFd tunnel, std::uint16_t listenerPort)
{
    // The tunnel is served by readiness from here on, never by blocking reads.
    int flags = ::fcntl(tunnel.get(), F_GETFL);
    // Nothing has been set up at this point and active_ is still false, so the next tick simply
    // starts over.
    if (flags < 0 || ::fcntl(tunnel.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;

    active_ = true;
    startedAt_ = clock_.uptime();
    // The new number makes callbacks of earlier bridges stale, even though active_ is true again.
    std::uint64_t number = ++bridgeNumber_;
    std::weak_ptr<UsbLink> weak = weak_from_this();

    io_ = SocketConnection::adopt(reactor_, tunnel.release());
    local_ = SocketConnection::connect(reactor_, kLoopbackHost, listenerPort, TcpOptions{.noDelay = true});
    local_->setStateHandler([weak, number](Connection::State state, const std::optional<ConnectionError>&) {
        if (state != Connection::State::failed && state != Connection::State::cancelled) return;
        if (auto self = weak.lock()) {
            // The teardown is posted as a job of its own instead of running inside the
            // connection's report, and the number is checked once more when that job runs.
            self->queue_->async([weak, number] {
                if (auto link = weak.lock()) link->teardownIfCurrent(number);
            });
        }
    });
    // Sends cut off by the last teardown never subtracted their bytes, because current() rejects
    // their completions; the counts have to start from zero.
    for (Backlog& backlog : backlog_) backlog = {};
    local_->start(*queue_);
    io_->start(*queue_);
    read(toListener);
    read(toPhone);
}

void UsbLink::read(Direction direction)
{
    Connection& source = direction == toListener ? *io_ : *local_;
    source.receive(1, kMaxChunkBytes,
                   [weak = weak_from_this(), number = bridgeNumber_,
                    direction](Bytes content, bool isComplete, const std::optional<ConnectionError>& error) {
                       auto self = current(weak, number);
                       if (!self) return;
                       bool gotBytes = !content.empty();
                       if (gotBytes) self->forward(direction, std::move(content));
                       // The phone has closed the tunnel when a read brings nothing more; the
                       // loopback side ends as soon as the listener ends its stream.
                       bool ended = direction == toListener ? isComplete && !gotBytes : isComplete;
                       if (error || ended) {
                           self->teardown();
                           return;
                       }
                       Backlog& backlog = self->backlog_[direction];
                       // The bound is checked after a chunk is handed over, so a direction can
                       // exceed it by one chunk: with the default 4 MiB, at most 5 MiB wait. While
                       // paused no read is outstanding, and forward()'s completion starts the next
                       // one.
                       if (backlog.bytes > self->maxQueuedBytes_) {
                           backlog.paused = true;
                           return;
                       }
                       self->read(direction);
                   });
}

void UsbLink::forward(Direction direction, Bytes content)
{
    Connection& destination = direction == toListener ? *local_ : *io_;
    std::size_t size = content.size();
    // Counted before the send, so that its completion always finds these bytes to subtract.
    backlog_[direction].bytes += size;
    destination.send(std::move(content), [weak = weak_from_this(), number = bridgeNumber_, direction,
                                          size](const std::optional<ConnectionError>& failed) {
        auto self = current(weak, number);
        if (!self) return;
        if (failed) {
            self->teardown();
            return;
        }
        Backlog& backlog = self->backlog_[direction];
        backlog.bytes -= size;
        // Only a paused direction is restarted here. Otherwise a read is already outstanding or
        // about to be issued, and a second would break the rule of one read per direction.
        if (backlog.paused && backlog.bytes <= self->maxQueuedBytes_) {
            backlog.paused = false;
            self->read(direction);
        }
    });
}

std::shared_ptr<UsbLink> UsbLink::current(const std::weak_ptr<UsbLink>& weak, std::uint64_t number)
{
    auto self = weak.lock();
    return self && self->active_ && self->bridgeNumber_ == number ? self : nullptr;
}

void UsbLink::teardownIfCurrent(std::uint64_t number)
{
    if (active_ && number == bridgeNumber_) teardown();
}

void UsbLink::teardown()
{
    if (!active_) return;
    // Cleared first, so that completions set off by the cancels below fail the check in current()
    // and cannot tear down again.
    active_ = false;
    double now = clock_.uptime();
    double lived = now - startedAt_;
    if (lived < kShortBridgeSeconds) {
        // A first bridge that lasts 3 s sets the wait to 4 s. Ticks go on meanwhile but return
        // early until retryAtUptime_ is reached.
        backoffSeconds_ = std::min(2 * backoffSeconds_, kMaxBackoffSeconds);
        retryAtUptime_ = now + backoffSeconds_;
    } else {
        // retryAfter lies in the past already: the next tick may bridge at once.
        backoffSeconds_ = kInitialBackoffSeconds;
    }
    local_->cancel();
    local_.reset();
    // Closing the tunnel at once ends it on the phone's side; bytes still queued for it are dropped.
    io_->cancel();
    io_.reset();
}

}  // namespace quarn
