/*
 * Reads a window property in a single request and copies it into a string, so that Xlib's buffer
 * never leaves this function.
 */
#include "platform/linux/X11Property.hpp"

#include <X11/Xlib.h>

namespace quarn::linux_desktop::X11Property {

namespace {

// In 32-bit units, as the request counts them.
constexpr long kReadUnits = 1 << 16;

}  // namespace

std::optional<std::string> bytes(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    // 65536 units of 4 bytes are the 256 KiB limit; a longer value is cut there. With format 8
    // `count` is in bytes, and embedded zeros are kept.
    if (XGetWindowProperty(display, window, property, 0, kReadUnits, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && format == 8) {
        value.emplace(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return value;
}

}  // namespace quarn::linux_desktop::X11Property
