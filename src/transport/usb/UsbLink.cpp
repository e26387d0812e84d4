#include "transport/usb/UsbLink.hpp"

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
constexpr double kInitialBackoffSeconds = 2.0;
constexpr double kMaxBackoffSeconds = 60.0;
// The most taken from the loopback side (and from the tunnel) at a time.
constexpr std::size_t kMaxChunkBytes = 1 << 20;
constexpr const char* kLoopbackHost = "127.0.0.1";

}  // namespace

UsbLink::UsbLink()
    : UsbLink(std::make_unique<ThreadQueue>(kQueueLabel), Clock::system(), UsbMux::kSocketPath, kListenerPort)
{
}

UsbLink::UsbLink(std::unique_ptr<SerialQueue> queue, Clock& clock, std::string muxSocketPath,
                 std::uint16_t listenerPort)
    : queue_(std::move(queue)), clock_(clock), mux_(std::move(muxSocketPath)), listenerPort_(listenerPort)
{
}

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
        self->timer_ = self->queue_->every(kPollIntervalSeconds, [weak] {
            if (auto link = weak.lock()) link->tick();
        });
        self->tick();
    });
}

void UsbLink::tick()
{
    if (active_) return;
    if (clock_.uptime() < retryAfter_) return;
    for (UsbMux::DeviceId device : mux_.usbDevices()) {
        UniqueFd tunnel = mux_.connect(device, kPhonePort);
        if (tunnel) {
            bridge(std::move(tunnel));
            return;
        }
    }
    // Every device refused (or none is attached): no back-off, the next tick tries again.
}

void UsbLink::bridge(UniqueFd tunnel)
{
    // The tunnel is served by readiness from here on, never by blocking reads.
    int flags = ::fcntl(tunnel.get(), F_GETFL);
    if (flags < 0 || ::fcntl(tunnel.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;

    active_ = true;
    startedAt_ = clock_.uptime();
    std::uint64_t number = ++bridgeNumber_;
    std::weak_ptr<UsbLink> weak = weak_from_this();

    io_ = SocketConnection::adopt(tunnel.release());
    local_ = SocketConnection::connect(kLoopbackHost, listenerPort_, TcpOptions{.noDelay = true});
    local_->setStateHandler([weak, number](Connection::State state, const std::optional<ConnectionError>&) {
        if (state != Connection::State::failed && state != Connection::State::cancelled) return;
        if (auto self = weak.lock()) {
            self->queue_->async([weak, number] {
                if (auto link = weak.lock()) link->teardownIfCurrent(number);
            });
        }
    });
    local_->start(*queue_);
    io_->start(*queue_);
    relay();
    pump();
}

// Phone to this machine: every byte read from the tunnel goes to the loopback connection as it
// arrives.
void UsbLink::relay()
{
    io_->receive(1, kMaxChunkBytes,
                 [weak = weak_from_this(), number = bridgeNumber_](Bytes content, bool isComplete,
                                                                   const std::optional<ConnectionError>& error) {
                     auto self = current(weak, number);
                     if (!self) return;
                     bool gotBytes = !content.empty();
                     if (gotBytes) self->local_->send(std::move(content), nullptr);
                     if (error || (isComplete && !gotBytes)) {
                         self->teardown();
                         return;
                     }
                     self->relay();
                 });
}

// This machine to the phone: up to 1 MiB at a time from the loopback connection into the tunnel.
void UsbLink::pump()
{
    local_->receive(1, kMaxChunkBytes,
                    [weak = weak_from_this(), number = bridgeNumber_](Bytes content, bool isComplete,
                                                                      const std::optional<ConnectionError>& error) {
                        auto self = current(weak, number);
                        if (!self) return;
                        if (!content.empty()) {
                            // Holds the link until the write completes.
                            self->io_->send(std::move(content), [self, number](const std::optional<ConnectionError>& failed) {
                                if (failed) self->teardownIfCurrent(number);
                            });
                        }
                        if (isComplete || error) {
                            self->teardown();
                            return;
                        }
                        self->pump();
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
    active_ = false;
    double now = clock_.uptime();
    double lived = now - startedAt_;
    if (lived < kShortBridgeSeconds) {
        backoff_ = std::min(2 * backoff_, kMaxBackoffSeconds);
        retryAfter_ = now + backoff_;
    } else {
        // retryAfter lies in the past already: the next tick may bridge at once.
        backoff_ = kInitialBackoffSeconds;
    }
    local_->cancel();
    local_.reset();
    // Closing the tunnel at once ends it on the phone's side; bytes still queued for it are dropped.
    io_->cancel();
    io_.reset();
}

}  // namespace quarn
