/*
 * Plays the usbmux daemon on a Unix socket: it answers property-list requests, and after a
 * successful "Connect" carries bytes between the client and a local TCP port that stands for the
 * phone. One thread accepts clients and each client gets a worker, which reads a request, answers
 * it and either reads the next or turns into a byte pipe. The settings and the record of clients
 * are shared under `mutex_`, and `changed_` wakes tests waiting for a change in that record. Every
 * wait for input also watches `stop_`, so the destructor can end all threads.
 */
#include "support/UsbMuxSimulator.hpp"

#include "transport/usb/PropertyList.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace quarn::testing {

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kMaxLength = 0xFFFFF;
constexpr std::uint64_t kRefused = 3;
constexpr std::uint64_t kBadCommand = 1;
constexpr std::size_t kChunk = 65536;

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Puts the header before the XML as four little-endian 32-bit fields. The first is the length of
// the whole message, header included: a body of 100 bytes gives 116, sent as 74 00 00 00 in hex.
Bytes message(const PropertyList& reply)
{
    Bytes body = reply.xml().value_or(Bytes{});
    std::uint32_t fields[4] = {static_cast<std::uint32_t>(kHeaderSize + body.size()), 1, 8, 1};
    Bytes out;
    for (std::uint32_t field : fields) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(field >> shift));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

UniqueFd connectToPhone(std::uint16_t port)
{
    // Port 0 means that no phone is listening; the caller turns the empty descriptor into a
    // refusal.
    if (port == 0) return {};
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

}  // namespace

UsbMuxSimulator::UsbMuxSimulator(std::filesystem::path socketPath, std::uint16_t phonePort)
    : socketPath_(std::move(socketPath)), phonePort_(phonePort)
{
    stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = socketPath_.string();
    // A path as long as the array is refused too, since the terminating zero needs a place.
    if (!stop_ || !listener_ || path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("usbmux simulator: cannot create its socket");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding creates the socket file and fails if something already exists at that path; the
    // destructor removes the file.
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 16) != 0) {
        throw std::runtime_error("usbmux simulator: cannot listen at " + path + ": " + std::strerror(errno));
    }
    // Started last, because the loop uses both descriptors from its first step.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

UsbMuxSimulator::~UsbMuxSimulator()
{
    std::uint64_t one = 1;
    // Nobody reads the event back, so it stays readable and wakes each thread, however many there
    // are.
    [[maybe_unused]] auto written = ::write(stop_.get(), &one, sizeof one);
    // Joined before the workers: once it has ended, nothing more is added to `workers_` while the
    // loop below walks it.
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    std::error_code ignored;
    std::filesystem::remove(socketPath_, ignored);
}

void UsbMuxSimulator::setDevices(std::vector<Device> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void UsbMuxSimulator::setPhonePort(std::uint16_t port)
{
    // Applies to later connects; a pipe already running keeps its connection.
    std::lock_guard lock(mutex_);
    phonePort_ = port;
}

void UsbMuxSimulator::setConnectReply(std::uint64_t device, std::uint64_t number)
{
    std::lock_guard lock(mutex_);
    // Stays in force for each later connect to this device, unlike the raw reply, which is used
    // once.
    connectReplies_[device] = number;
}

void UsbMuxSimulator::sendRawOnce(Bytes bytes)
{
    std::lock_guard lock(mutex_);
    rawReply_ = std::move(bytes);
}

std::vector<UsbMuxSimulator::Client> UsbMuxSimulator::clients()
{
    std::lock_guard lock(mutex_);
    return clients_;
}

bool UsbMuxSimulator::waitUntil(const std::function<bool(const std::vector<Client>&)>& condition, double limitSeconds)
{
    std::unique_lock lock(mutex_);
    // The condition runs with `mutex_` held, so it must look only at the list it is given; calling
    // `clients()` or a setter from it would deadlock.
    return changed_.wait_for(lock, std::chrono::duration<double>(limitSeconds), [&] { return condition(clients_); });
}

void UsbMuxSimulator::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Stopping goes first, so a client that arrives at the same moment is not accepted.
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        std::lock_guard lock(mutex_);
        clients_.push_back({});
        std::size_t index = clients_.size() - 1;
        // The worker gets an index, not a reference, because `clients_` may move its elements as
        // it grows. Entries are not removed, so the index stays valid. The new thread can touch
        // the record only after this lock is released.
        workers_.emplace_back([this, index, fd = client.release()] { serve(index, UniqueFd(fd)); });
        changed_.notify_all();
    }
}

void UsbMuxSimulator::serve(std::size_t index, UniqueFd client)
{
    for (;;) {
        std::uint8_t header[kHeaderSize];
        if (!readExactly(client.get(), header, kHeaderSize)) break;
        std::uint32_t length = littleEndian32(header);
        // The length includes the header, so anything below 16 would wrap around in the
        // subtraction below. The upper bound limits what a client can make the simulator allocate.
        if (length < kHeaderSize || length > kMaxLength) break;
        Bytes body(length - kHeaderSize);
        if (!readExactly(client.get(), body.data(), body.size())) break;
        UniqueFd phone;
        if (!answer(index, client.get(), body, phone)) break;
        // From here on the bytes belong to the phone's connection, so no further request is
        // parsed.
        if (phone) {
            splice(client.get(), phone.get());
            break;
        }
    }
    // Closed before it is marked, so a test that sees `closed` knows that this end is already
    // gone.
    client.reset();
    markClosed(index);
}

// Records the request and writes the reply; false when the client must be dropped. After a
// successful connect `phone` holds the connection to the phone's port.
bool UsbMuxSimulator::answer(std::size_t index, int client, const Bytes& body, UniqueFd& phone)
{
    using namespace PropertyListRead;
    auto list = PropertyList::fromXml(body);
    plist_t root = list ? list->node() : nullptr;
    Request request;
    request.messageType = textAt(root, "MessageType").value_or("");
    request.deviceId = integerAt(root, "DeviceID");
    request.portNumber = integerAt(root, "PortNumber");
    request.progName = textAt(root, "ProgName");
    request.clientVersion = textAt(root, "ClientVersionString");

    PropertyList reply = PropertyList::dictionary();
    std::optional<Bytes> raw;
    {
        // Held until the reply is decided, including the connect to the phone, so one request sees
        // one consistent set of devices, port and chosen replies.
        std::lock_guard lock(mutex_);
        clients_[index].requests.push_back(request);
        changed_.notify_all();
        // Taken by the first request after `sendRawOnce`, whatever its type and whichever client
        // sends it. That request is still recorded.
        raw = std::exchange(rawReply_, std::nullopt);
        if (request.messageType == "ListDevices") {
            PropertyList list = PropertyList::array();
            for (const Device& device : devices_) {
                PropertyList properties = PropertyList::dictionary();
                properties.set("ConnectionType", device.connectionType);
                PropertyList entry = PropertyList::dictionary();
                // The id is placed in one of two spots, so a test can exercise a reader with
                // either layout.
                if (device.idInProperties) {
                    properties.set("DeviceID", device.id);
                } else {
                    entry.set("DeviceID", device.id);
                }
                entry.set("MessageType", std::string("Attached"));
                entry.set("Properties", std::move(properties));
                list.append(std::move(entry));
            }
            reply.set("DeviceList", std::move(list));
        } else if (request.messageType == "Connect" && request.deviceId) {
            auto chosen = connectReplies_.find(*request.deviceId);
            std::uint64_t number = chosen != connectReplies_.end() ? chosen->second : 0;
            bool known = false;
            for (const Device& device : devices_) known = known || device.id == *request.deviceId;
            // An unknown device is refused even if a reply was chosen for it. With 5 chosen, a
            // listed device gets 5 and an unlisted one gets 3; with nothing chosen, a listed one
            // gets 0 if the phone's port accepts and 3 if not.
            if (!known) number = kRefused;
            if (number == 0) {
                phone = connectToPhone(phonePort_);
                if (!phone) number = kRefused;
            }
            reply.set("MessageType", std::string("Result"));
            reply.set("Number", number);
            // Recorded before the reply is written, so it tells of the decision and not of bytes
            // already carried.
            clients_[index].spliced = number == 0 && !raw;
        } else {
            reply.set("MessageType", std::string("Result"));
            reply.set("Number", kBadCommand);
        }
    }
    Bytes out = raw ? *raw : message(reply);
    // After raw bytes the client is dropped even when the write succeeded, and a phone connection
    // made meanwhile closes with it.
    return writeAll(client, out.data(), out.size()) && !raw;
}

void UsbMuxSimulator::splice(int client, int phone)
{
    std::uint8_t buffer[kChunk];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {phone, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[2].revents) return;
        // Index 0 is the client and 1 the phone, so `1 - from` is the other side.
        for (int from = 0; from < 2; ++from) {
            if (!fds[from].revents) continue;
            ssize_t got = ::recv(fds[from].fd, buffer, sizeof buffer, 0);
            // The end of either side ends both directions: on return the worker closes the two
            // sockets.
            if (got <= 0 || !writeAll(fds[1 - from].fd, buffer, static_cast<std::size_t>(got))) return;
        }
    }
}

bool UsbMuxSimulator::readExactly(int fd, std::uint8_t* out, std::size_t count)
{
    std::size_t filled = 0;
    while (filled < count) {
        // Polls before each read, so a client that stalls halfway through a message cannot hold up
        // the destructor. A count of 0, as for an empty body, returns true without waiting.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if (fds[1].revents) return false;
        if (!fds[0].revents) continue;
        ssize_t got = ::recv(fd, out + filled, count - filled, 0);
        if (got <= 0) return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

bool UsbMuxSimulator::writeAll(int fd, const std::uint8_t* data, std::size_t count)
{
    while (count > 0) {
        // A client that has already hung up gives an error here instead of a SIGPIPE that would
        // end the test program. A short write continues with the rest.
        ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

void UsbMuxSimulator::markClosed(std::size_t index)
{
    std::lock_guard lock(mutex_);
    clients_[index].closed = true;
    changed_.notify_all();
}

}  // namespace quarn::testing
