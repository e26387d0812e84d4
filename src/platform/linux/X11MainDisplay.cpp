/*
 * Finds the main display's corner in root coordinates and caches it until the change watch reports
 * a new layout. origin() is the cached path and read() the direct one; rootCoordinate() then
 * applies one axis of that corner to a global coordinate.
 */
#include "platform/linux/X11MainDisplay.hpp"

#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayMarks.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11OutputGeometry.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace quarn::linux_desktop {

namespace {

constexpr double kMinCoordinate = -32768;
constexpr double kMaxCoordinate = 32767;

}  // namespace

Point X11MainDisplay::origin(X11Connection& connection)
{
    if (!watch_.changed(connection)) return origin_;
    ::Display* x = connection.get();
    if (!x) return origin_ = {};
    {
        X11ErrorScope errors(x);
        origin_ = read(x);
        // A display may vanish between the requests, so a reading with errors is returned this
        // once but read again on the next call.
        if (errors.failed()) watch_.invalidate();
    }
    if (connection.broken()) watch_.invalidate();
    return origin_;
}

Point X11MainDisplay::read(_XDisplay* x)
{
    auto displays = displayRects(x);
    // Tagged entries are bare RandR monitors, not outputs, so they cannot be the primary output
    // and are no candidates for the fallbacks either.
    std::erase_if(displays, [](const X11OutputRect& d) { return (d.output & kMonitorDisplayTag) != 0; });
    if (displays.empty()) return {};
    RROutput primary = XRRGetOutputPrimary(x, DefaultRootWindow(x));
    auto main =
        std::find_if(displays.begin(), displays.end(), [primary](const auto& o) { return o.output == primary; });
    // Without a primary output, as the window server takes it: never a phone's display.
    if (main == displays.end()) {
        main = std::find_if(displays.begin(), displays.end(),
                            [x](const auto& o) { return !X11DisplayMarks::marksOutput(x, o.output); });
    }
    if (main == displays.end()) main = displays.begin();
    return {static_cast<double>(main->x), static_cast<double>(main->y)};
}

std::optional<int> rootCoordinate(double global, double offset)
{
    double root = global + offset;
    // NaN would pass through the clamp, and rounding it gives no defined integer.
    if (!std::isfinite(root)) return std::nullopt;
    // A global 100.4 with offset 1920 gives 2020; 40000 is held at 32767.
    return static_cast<int>(std::lround(std::clamp(root, kMinCoordinate, kMaxCoordinate)));
}

}  // namespace quarn::linux_desktop
