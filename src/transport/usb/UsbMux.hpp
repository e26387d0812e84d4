#pragma once

#include "base/Bytes.hpp"
#include "base/UniqueFd.hpp"
#include "transport/usb/PropertyList.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

// Client of the system's USB multiplexing service (usbmuxd). Each message on its Unix socket is
// a 16-byte little-endian header (length including the header, version 1, type 8, tag 1)
// followed by an XML property list whose top level is a dictionary.
//
// All calls block the calling thread (the USB bridge's queue); each single read waits at most
// 2 s. Every failure gives none or false, and nothing is logged: the bridge just tries again on a
// later tick.
class UsbMux {
public:
    static constexpr const char* kSocketPath = "/var/run/usbmuxd";
    static constexpr std::size_t kHeaderSize = 16;
    // A reply announcing more than this (or less than a header) is refused unread.
    static constexpr std::uint32_t kMaxMessageLength = 0xFFFFF;

    // A reply body with more markup than this is refused (see decodeBody).
    static constexpr std::ptrdiff_t kMaxMarkup = 16384;

    using DeviceId = std::uint64_t;

    // `socketPath` is the service's socket; tests give one in a temporary folder.
    explicit UsbMux(std::string socketPath = kSocketPath);

    // A connected socket to the service with the 2-s receive timeout, or an empty one.
    UniqueFd openMux() const;

    // The ids of the devices attached by USB, in the order the service lists them; none when the
    // service does not answer (no socket, or a reply that cannot be read).
    std::optional<std::vector<DeviceId>> usbDevices() const;

    // Asks the service to connect to TCP `port` on the device. On success the returned socket
    // carries that TCP stream; on any failure the socket is closed and the result is empty.
    UniqueFd connect(DeviceId device, std::uint16_t port) const;

    // Adds "ProgName" and "ClientVersionString" to `request` and writes header and body with a
    // single write. True only when every byte was written.
    static bool send(int fd, PropertyList request);

    // Reads one message and returns its top-level dictionary; none on any failure.
    static std::optional<PropertyList> receive(int fd);

    // Reads exactly `count` bytes; none on end of stream, an error or a timeout.
    static std::optional<Bytes> readExactly(int fd, std::size_t count);

    // Pure parts of the protocol, shared by the socket calls above and the fuzz target.
    static PropertyList listDevicesRequest();
    static PropertyList connectRequest(DeviceId device, std::uint16_t port);
    static std::optional<Bytes> encode(PropertyList request);
    // The body length a reply header announces, or none when its length field is out of range.
    static std::optional<std::size_t> bodyLength(std::span<const std::uint8_t, kHeaderSize> header);
    // The body's top-level dictionary, or none.
    static std::optional<PropertyList> decodeBody(std::span<const std::uint8_t> body);
    // Device ids of a list-devices reply.
    static std::vector<DeviceId> deviceIds(plist_t reply);
    // A connect reply reporting success: an integer "Number" of 0.
    static bool connectSucceeded(plist_t reply);

private:
    std::string socketPath_;
};

}  // namespace quarn
