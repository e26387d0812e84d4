#include "platform/linux/X11MainDisplay.hpp"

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

Point mainDisplayOrigin(_XDisplay* x)
{
    auto outputs = activeOutputRects(x);
    if (outputs.empty()) return {};
    RROutput primary = XRRGetOutputPrimary(x, DefaultRootWindow(x));
    auto main = std::find_if(outputs.begin(), outputs.end(), [primary](const auto& o) { return o.output == primary; });
    if (main == outputs.end()) main = outputs.begin();
    return {static_cast<double>(main->x), static_cast<double>(main->y)};
}

std::optional<int> rootCoordinate(double global, double offset)
{
    double root = global + offset;
    if (!std::isfinite(root)) return std::nullopt;
    return static_cast<int>(std::lround(std::clamp(root, kMinCoordinate, kMaxCoordinate)));
}

}  // namespace quarn::linux_desktop
