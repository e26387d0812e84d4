#include "platform/linux/X11MainDisplay.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quarn::linux_desktop {

namespace {

constexpr double kMinCoordinate = -32768;
constexpr double kMaxCoordinate = 32767;

// The top-left corner of the output's CRTC when the output drives one with a mode.
std::optional<Point> cornerOf(::Display* x, XRRScreenResources* resources, RROutput output)
{
    XRROutputInfo* info = XRRGetOutputInfo(x, resources, output);
    if (!info) return std::nullopt;
    std::optional<Point> corner;
    if (info->crtc != None) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, info->crtc)) {
            if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
                corner = Point{static_cast<double>(crtc->x), static_cast<double>(crtc->y)};
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
    return corner;
}

}  // namespace

Point mainDisplayOrigin(_XDisplay* x)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(x, &eventBase, &errorBase)) return {};
    Window root = DefaultRootWindow(x);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
    if (!resources) return {};
    std::optional<Point> origin;
    RROutput primary = XRRGetOutputPrimary(x, root);
    if (primary != None) origin = cornerOf(x, resources, primary);
    for (int i = 0; i < resources->noutput && !origin; ++i) origin = cornerOf(x, resources, resources->outputs[i]);
    XRRFreeScreenResources(resources);
    return origin.value_or(Point{});
}

}  // namespace quarn::linux_desktop

namespace quarn::linux_desktop {

std::optional<int> rootCoordinate(double global, double offset)
{
    double root = global + offset;
    if (!std::isfinite(root)) return std::nullopt;
    return static_cast<int>(std::lround(std::clamp(root, kMinCoordinate, kMaxCoordinate)));
}

}  // namespace quarn::linux_desktop
