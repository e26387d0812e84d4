/*
 * Asks the server for the pointer and keeps only the root coordinates of the reply.
 */
#include "platform/linux/X11RootPointer.hpp"

#include <X11/Xlib.h>

namespace quarn::linux_desktop {

std::optional<Point> rootPointer(_XDisplay* display)
{
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    // False also means another screen, where the coordinates would not belong to this root.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
        return std::nullopt;
    }
    return Point{double(rootX), double(rootY)};
}

}  // namespace quarn::linux_desktop
