// Feeds arbitrary bytes to the usbmuxd reply parser as they would arrive on the socket: a
// 16-byte header whose length decides how much body is read, then the property list and both
// readings of it (device list and connect result).

#include "transport/usb/UsbMux.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quarn;
    if (size < UsbMux::kHeaderSize) return 0;
    auto length = UsbMux::bodyLength(std::span<const std::uint8_t, UsbMux::kHeaderSize>(data, UsbMux::kHeaderSize));
    if (!length) return 0;
    std::span<const std::uint8_t> rest(data + UsbMux::kHeaderSize, size - UsbMux::kHeaderSize);
    if (rest.size() < *length) return 0;  // the socket read would have failed
    auto reply = UsbMux::decodeBody(rest.first(*length));
    if (!reply) return 0;
    UsbMux::deviceIds(reply->node());
    UsbMux::connectSucceeded(reply->node());
    return 0;
}
