/*
 * Speaks the usbmuxd protocol over its Unix socket: it lists attached devices and opens a TCP
 * connection to a port on one of them. Each request opens a fresh socket through openMux(), sends
 * one framed XML property list and reads one framed reply. After a successful connect that same
 * socket carries the phone's byte stream, so it is returned to the caller. Calls block, with a
 * time limit on receiving, and failures come back as empty results.
 */
#include "transport/usb/UsbMux.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarn {

namespace {

constexpr const char* kProgramName = "KALVENO Quarn";
constexpr std::uint32_t kProtocolVersion = 1;
constexpr std::uint32_t kPropertyListMessage = 8;
// A socket carries a single request here, so one constant tag is enough, and the reply's tag is
// not compared.
constexpr std::uint32_t kTag = 1;
constexpr int kReceiveTimeoutSeconds = 2;

#ifdef SO_NOSIGPIPE
constexpr int kSendFlags = 0;
#else
// Without SO_NOSIGPIPE a write to a closed peer must still fail instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Writes the lowest byte first whatever the machine's byte order: 0x00000108 becomes 08 01 00 00.
void putLittleEndian32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// usbmuxd takes the port in network byte order read as a little-endian number.
std::uint64_t swappedPort(std::uint16_t port)
{
    // Port 47822 is 0xBACE and becomes 0xCEBA, which is 52922. The cast drops the bits that the
    // left shift pushes above 16.
    return static_cast<std::uint16_t>((port << 8) | (port >> 8));
}

}  // namespace

UsbMux::UsbMux(std::string socketPath) : socketPath_(std::move(socketPath))
{}

UniqueFd UsbMux::openMux() const
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that does not fit is refused rather than cut short, which would name another file.
    if (socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
#ifdef SO_NOSIGPIPE
    int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one) != 0) return {};
#endif
    timeval timeout{kReceiveTimeoutSeconds, 0};
    // Keeps a silent usbmuxd from holding up the caller's thread for good. The setting stays on
    // the socket that connect() returns.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

// No value means usbmuxd could not be asked or gave no usable reply; an empty list means that it
// answered without naming a USB device. The link's serviceChanged report rests on this difference.
std::optional<std::vector<UsbMux::DeviceId>> UsbMux::usbDevices() const
{
    UniqueFd fd = openMux();
    if (!fd || !send(fd.get(), listDevicesRequest())) return std::nullopt;
    auto reply = receive(fd.get());
    if (!reply) return std::nullopt;
    return deviceIds(reply->node());
}

UniqueFd UsbMux::connect(DeviceId device, std::uint16_t port) const
{
    UniqueFd fd = openMux();
    if (!fd || !send(fd.get(), connectRequest(device, port))) return {};
    auto reply = receive(fd.get());
    if (!reply || !connectSucceeded(reply->node())) return {};
    // The reply has been read to its last byte and no further, so the next byte on this socket is
    // the first from the phone.
    return fd;
}

bool UsbMux::send(int fd, PropertyList request)
{
    auto message = encode(std::move(request));
    if (!message) return false;
    ssize_t written = ::send(fd, message->data(), message->size(), kSendFlags);
    // A partial write counts as failure, as the callers then give up the socket and with it the
    // incomplete message.
    return written == static_cast<ssize_t>(message->size());
}

std::optional<PropertyList> UsbMux::receive(int fd)
{
    auto header = readExactly(fd, kHeaderSize);
    if (!header) return std::nullopt;
    auto length = bodyLength(std::span<const std::uint8_t, kHeaderSize>(header->data(), kHeaderSize));
    if (!length) return std::nullopt;
    auto body = readExactly(fd, *length);
    if (!body) return std::nullopt;
    return decodeBody(*body);
}

// Asks for no more than is still lacking, since bytes read beyond a connect reply would be lost to
// the tunnel. The time-out applies to each recv, not to the whole message.
std::optional<Bytes> UsbMux::readExactly(int fd, std::size_t count)
{
    Bytes out(count);
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = ::recv(fd, out.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;  // end of stream, error, or the 2-s timeout
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

PropertyList UsbMux::listDevicesRequest()
{
    PropertyList request = PropertyList::dictionary();
    request.set("MessageType", std::string("ListDevices"));
    return request;
}

PropertyList UsbMux::connectRequest(DeviceId device, std::uint16_t port)
{
    PropertyList request = PropertyList::dictionary();
    request.set("MessageType", std::string("Connect"));
    request.set("DeviceID", device);
    request.set("PortNumber", swappedPort(port));
    return request;
}

std::optional<Bytes> UsbMux::encode(PropertyList request)
{
    // Every request carries these two entries, so they are added here; the list is taken by value
    // for that purpose.
    request.set("ProgName", std::string(kProgramName));
    request.set("ClientVersionString", std::string(kProgramName));
    auto body = request.xml();
    if (!body || body->size() > kMaxMessageLength - kHeaderSize) return std::nullopt;
    Bytes message;
    message.reserve(kHeaderSize + body->size());
    // The length word counts the header as well as the body, matching what bodyLength() subtracts
    // from a reply.
    putLittleEndian32(message, static_cast<std::uint32_t>(kHeaderSize + body->size()));
    putLittleEndian32(message, kProtocolVersion);
    putLittleEndian32(message, kPropertyListMessage);
    putLittleEndian32(message, kTag);
    message.insert(message.end(), body->begin(), body->end());
    return message;
}

std::optional<std::size_t> UsbMux::bodyLength(std::span<const std::uint8_t, kHeaderSize> header)
{
    std::uint32_t length = 0;
    // Goes from the highest byte down: 10 01 00 00 in hexadecimal gives 0x110, or 272, which
    // leaves a body of 256 after a 16-byte header.
    for (int i = 3; i >= 0; --i) length = (length << 8) | header[static_cast<std::size_t>(i)];
    // A length below the header's size would wrap around in the subtraction, and the upper bound
    // limits what readExactly() allocates on the word of the peer. A length equal to the header
    // gives an empty body, which fromXml() refuses.
    if (length < kHeaderSize || length > kMaxMessageLength) return std::nullopt;
    return length - kHeaderSize;
}

std::optional<PropertyList> UsbMux::decodeBody(std::span<const std::uint8_t> body)
{
    // The XML reader descends once per nested element, so a body of a mebibyte of opening tags
    // would exhaust the stack. Every element begins with "<": bounding their number bounds the
    // depth, far above any real reply (a device entry has a few dozen).
    if (std::count(body.begin(), body.end(), '<') > kMaxMarkup) return std::nullopt;
    auto list = PropertyList::fromXml(body);
    if (!list || !PropertyListRead::isDictionary(list->node())) return std::nullopt;
    return list;
}

std::vector<UsbMux::DeviceId> UsbMux::deviceIds(plist_t reply)
{
    using namespace PropertyListRead;
    std::vector<DeviceId> ids;
    plist_t list = arrayAt(reply, "DeviceList");
    if (!list) return ids;
    std::uint32_t count = plist_array_get_size(list);
    // The list must be an array of dictionaries as a whole; one stray element spoils it.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!isDictionary(plist_array_get_item(list, i))) return ids;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t entry = plist_array_get_item(list, i);
        plist_t properties = dictionaryAt(entry, "Properties");
        // A missing ConnectionType compares unequal as well, so an entry has to say USB to be
        // taken.
        if (!properties || textAt(properties, "ConnectionType") != "USB") continue;
        auto id = integerAt(properties, "DeviceID");
        // The identifier inside the properties is preferred and the entry's own is the fallback;
        // an entry with neither is left out.
        if (!id) id = integerAt(entry, "DeviceID");
        if (id) ids.push_back(*id);
    }
    return ids;
}

bool UsbMux::connectSucceeded(plist_t reply)
{
    // A reply without an integer Number yields an empty optional, which is not equal to zero and
    // so counts as a refusal.
    return PropertyListRead::integerAt(reply, "Number") == std::uint64_t{0};
}

}  // namespace quarn
