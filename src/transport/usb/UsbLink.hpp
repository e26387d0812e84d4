#pragma once

#include "base/Cancellable.hpp"
#include "base/Clock.hpp"
#include "base/SerialQueue.hpp"
#include "base/UniqueFd.hpp"
#include "transport/net/Connection.hpp"
#include "transport/net/IoReactor.hpp"
#include "transport/usb/UsbMux.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

// The USB path. A phone attached by USB has no network path to this machine, but its receiver
// app listens on TCP port 47822 on the phone and usbmuxd can open a TCP connection to a port on
// an attached device. Every 2 s (first after 1 s) while no bridge is up and no back-off is
// pending, the link lists the USB devices, asks usbmuxd to connect to port 47822 on the first
// that accepts, and splices that tunnel to a loopback connection to the display server's
// listener (127.0.0.1:47821). The display server then sees an ordinary connection from the
// loopback address, which marks a wired phone. One bridge at a time; a bridge that ends within
// 5 s makes the next attempt wait 4 s, doubling up to 60 s. Nothing is logged: every failure
// leads back to polling, and only whether usbmuxd answers is told (`Handlers::serviceChanged`).
//
// Each direction of the splice reads its source only while the bytes it has handed to the other
// side and that are not yet written there stay within a bound: a phone that reads slowly stops
// the reading of the loopback side, so the display server's sends slow down as they do when the
// phone is on the network, and a display server that reads slowly likewise holds the phone back.
//
// Everything runs on the link's serial queue, including the blocking usbmuxd requests of a
// tick (each read waits at most 2 s; they never run while a bridge is up). Must be owned by a
// std::shared_ptr: handlers hold the link weakly.
class UsbLink : public std::enable_shared_from_this<UsbLink> {
public:
    static constexpr const char* kQueueLabel = "jp.kalveno.quarn.usb";
    static constexpr const char* kThreadName = "quarn.usb";
    static constexpr std::uint16_t kPhonePort = 47822;
    // Bytes one direction may have waiting to be written before it stops reading its source.
    static constexpr std::size_t kMaxQueuedBytes = 4 << 20;

    // What the link asks and tells its owner, on the link's queue.
    struct Handlers {
        // The port the display server's listener is ready on, none while it has no listener.
        // Asked before every bridge: the listener may have had to take another port than 47821,
        // or a new one after a failure. Any thread may answer it. Must be set.
        std::function<std::optional<std::uint16_t>()> listenerPort;
        // Whether usbmuxd answers on its socket: told at the first poll and whenever that
        // changes (a phone on USB is seen only while it answers); only when set.
        std::function<void(bool answers)> serviceChanged;
    };

    // The link of the running program: its own queue "jp.kalveno.quarn.usb", the system's
    // uptime and the usbmuxd socket at `muxSocketPath`. `reactor` watches the bridge's sockets and
    // must outlive the link.
    UsbLink(IoReactor& reactor, std::string muxSocketPath, Handlers handlers);
    // `queue` runs the link and `clock` gives the uptime; tests pass a virtual-time queue, a
    // usbmuxd socket in a temporary folder, a listener port of their own and, where they need
    // it, a smaller bound on the bytes waiting in each direction.
    UsbLink(std::unique_ptr<SerialQueue> queue, Clock& clock, IoReactor& reactor, std::string muxSocketPath,
            Handlers handlers, std::size_t maxQueuedBytes = kMaxQueuedBytes);
    UsbLink(std::unique_ptr<SerialQueue> queue, Clock& clock, IoReactor& reactor, std::string muxSocketPath,
            std::uint16_t listenerPort, std::size_t maxQueuedBytes = kMaxQueuedBytes);
    ~UsbLink();

    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    // Starts polling. Called once.
    void start();

private:
    // The two directions of the splice: tunnel to loopback connection, and back.
    enum Direction { toListener, toPhone, kDirections };
    struct Backlog {
        std::size_t bytes = 0;  // handed to the destination and not yet written there
        bool paused = false;    // the source is not being read until the backlog shrinks
    };

    void tick();
    void bridge(UniqueFd tunnel, std::uint16_t listenerPort);
    // Asks the direction's source for its next bytes.
    void read(Direction direction);
    // Hands bytes read from the direction's source to its destination.
    void forward(Direction direction, Bytes content);
    void teardown();
    // Handlers act only for the bridge they were made for: a late report of an earlier bridge
    // (its cancel arrives after it ended) must not touch a newer one.
    void teardownIfCurrent(std::uint64_t bridgeNumber);
    static std::shared_ptr<UsbLink> current(const std::weak_ptr<UsbLink>& weak, std::uint64_t bridgeNumber);

    std::unique_ptr<SerialQueue> queue_;  // first: everything below may still post to it
    Clock& clock_;
    IoReactor& reactor_;
    UsbMux mux_;
    const Handlers handlers_;
    std::size_t maxQueuedBytes_;
    Cancellable firstTick_;
    Cancellable timer_;

    // Touched on the queue only.
    std::shared_ptr<Connection> io_;     // the usbmuxd tunnel while a bridge is up
    std::shared_ptr<Connection> local_;  // the loopback connection while a bridge is up
    bool active_ = false;
    double startedAt_ = 0;
    double retryAtUptime_ = 0;
    double backoffSeconds_ = 2;
    std::optional<bool> serviceAnswers_;
    std::uint64_t bridgeNumber_ = 0;
    Backlog backlog_[kDirections];
};

}  // namespace quarn
