#pragma once

#include "base/Bytes.hpp"
#include "base/UniqueFd.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn::testing {

// A stand-in for the system's USB multiplexing service on a Unix socket. It answers
// "ListDevices" with a configurable device list and "Connect" with a chosen "Number"; on 0 it
// opens a TCP connection to 127.0.0.1 at the phone port (the phone's receiver-app port) and from
// then on copies bytes both ways between the client's socket and that connection, closing both
// when either side ends. When nothing listens at the phone port the answer is 3 (refused), as
// the real service gives. Every client is served on a thread of its own.
class UsbMuxSimulator {
public:
    struct Device {
        std::uint64_t id = 0;
        std::string connectionType = "USB";  // "Network" for a phone reached over the network
        bool idInProperties = true;          // else "DeviceID" stands only at the entry's top level
    };

    // What one request carried.
    struct Request {
        std::string messageType;
        std::optional<std::uint64_t> deviceId;
        std::optional<std::uint64_t> portNumber;
        std::optional<std::string> progName;
        std::optional<std::string> clientVersion;
    };

    struct Client {
        std::vector<Request> requests;
        bool spliced = false;  // a connect succeeded and its stream was carried
        bool closed = false;   // the simulator has closed the socket (client or phone side ended)
    };

    // Starts listening at `socketPath`.
    explicit UsbMuxSimulator(std::filesystem::path socketPath, std::uint16_t phonePort = 0);
    ~UsbMuxSimulator();

    UsbMuxSimulator(const UsbMuxSimulator&) = delete;
    UsbMuxSimulator& operator=(const UsbMuxSimulator&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

    void setDevices(std::vector<Device> devices);
    void setPhonePort(std::uint16_t port);
    // The "Number" answered to a connect to `device` (0 when not set: connect to the phone port).
    void setConnectReply(std::uint64_t device, std::uint64_t number);
    // The next reply is these bytes as they stand, instead of a proper message.
    void sendRawOnce(Bytes bytes);

    // Every client so far, in the order they connected.
    std::vector<Client> clients();
    // Waits (real time) until `condition` holds for the clients, or `limitSeconds` pass.
    bool waitUntil(const std::function<bool(const std::vector<Client>&)>& condition, double limitSeconds);

private:
    void acceptLoop();
    void serve(std::size_t index, UniqueFd client);
    bool answer(std::size_t index, int client, const Bytes& body, UniqueFd& phone);
    void splice(int client, int phone);
    bool readExactly(int fd, std::uint8_t* out, std::size_t count);
    bool writeAll(int fd, const std::uint8_t* data, std::size_t count);
    void markClosed(std::size_t index);

    std::filesystem::path socketPath_;
    UniqueFd listener_;
    UniqueFd stop_;  // eventfd: readable once the simulator is going away

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Device> devices_;
    std::uint16_t phonePort_;
    std::map<std::uint64_t, std::uint64_t> connectReplies_;
    std::optional<Bytes> rawReply_;
    std::vector<Client> clients_;

    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace quarn::testing
