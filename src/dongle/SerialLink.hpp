#pragma once

#include "base/Cancellable.hpp"
#include "base/Clock.hpp"
#include "base/MainQueue.hpp"
#include "dongle/FrameParser.hpp"
#include "platform/SerialPorts.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

// The link to the dongle: finds it among the USB serial devices, opens it raw at 115200 baud,
// pings it every 0.1 s, learns the phone's Bluetooth state and model from its answers, and
// writes every outgoing frame for the rest of the application. One instance lives for the
// whole run; everything happens on the main queue.
class SerialLink final {
public:
    enum class State {
        disconnected,
        connecting,  // a port is open and has not answered yet
        ready,       // a pong has come
    };

    // The dongle's Bluetooth link to the phone, from the last pong.
    enum class BleState : std::uint8_t { none = 0, connected = 1, secured = 2 };

    // Where the platform's USB serial devices appear and how the names of candidate devices
    // begin ("/dev" and "ttyACM" on Linux).
    struct DeviceNames {
        std::string folder;
        std::vector<std::string> prefixes;
    };

    // The application's stored phone model: `current` is compared with each model the dongle
    // reports and `assign` is called only when the report differs. The application wires both
    // to its settings; both must be set.
    struct PhoneModelSlot {
        std::function<std::string()> current;
        std::function<void(const std::string&)> assign;
    };

    SerialLink(MainQueue& main, const Clock& clock, std::shared_ptr<SerialPorts> ports, DeviceNames devices,
               PhoneModelSlot phoneModel);
    // Stops the tick and the read watch and closes the port without reporting a change.
    ~SerialLink();

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Starts the 0.1 s tick on the main queue. Called once, at launch.
    void start();

    // Writes one frame with a single non-blocking write. Nothing happens while no port is open;
    // a frame that would block is dropped; a short write is not completed; any other write
    // error closes the link.
    void send(std::span<const std::uint8_t> frame);

    State state() const { return state_; }
    BleState ble() const { return ble_; }
    int bondCount() const { return bondCount_; }
    int firmwareVersion() const { return firmwareVersion_; }
    const std::optional<std::string>& path() const { return path_; }
    // Whether frames reach the phone: the dongle answers and its Bluetooth link to the phone is up.
    bool reachesPhone() const { return state_ == State::ready && ble_ != BleState::none; }

    // Called on the main queue after a port was opened, after every close (port open or not),
    // and after a pong that changes `state`, `ble` or `bondCount`.
    std::function<void()> onChange;

private:
    void tick();
    void scan();
    void open(const std::string& path);
    void readAvailable();
    void handlePong(std::span<const std::uint8_t> payload);
    void handlePhoneModel(std::span<const std::uint8_t> payload);
    void close();
    void changed();

    MainQueue& main_;
    const Clock& clock_;
    std::shared_ptr<SerialPorts> ports_;
    DeviceNames devices_;
    PhoneModelSlot phoneModel_;

    State state_ = State::disconnected;
    BleState ble_ = BleState::none;
    int bondCount_ = 0;
    int firmwareVersion_ = 0;
    int fd_ = -1;
    std::optional<std::string> path_;
    Cancellable readSource_;
    FrameParser parser_;
    Cancellable timer_;
    double openedAt_ = 0;
    double lastPong_ = 0;
    double lastScan_ = 0;
    std::map<std::string, double> rejected_;
};

// The Bluetooth state for a pong's first byte; a value it does not know reads as `none`.
SerialLink::BleState bleStateFromRaw(std::uint8_t raw);

}  // namespace quarn
