/*
 * Lists the rectangles of everything that shows a part of the root window: outputs driven by a
 * CRTC and, from RandR 1.5 on, monitors that have no output. Both kinds share one id space, in
 * which a tag bit marks the monitors. displayRect() searches a freshly read list, so each call
 * costs round trips to the server.
 */
#include "platform/linux/X11OutputGeometry.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace quarn::linux_desktop {

namespace {

// Xlib allocates each reply and RandR has a matching free call for each kind; these deleters let
// unique_ptr make that call on early returns too.
struct ResourcesFree {
    void operator()(XRRScreenResources* p) const { XRRFreeScreenResources(p); }
};
struct OutputInfoFree {
    void operator()(XRROutputInfo* p) const { XRRFreeOutputInfo(p); }
};
struct CrtcInfoFree {
    void operator()(XRRCrtcInfo* p) const { XRRFreeCrtcInfo(p); }
};
struct MonitorsFree {
    void operator()(XRRMonitorInfo* p) const { XRRFreeMonitors(p); }
};

bool hasRandr12(::Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // The minor number counts only within major version 1: 1.1 fails, while 1.2 and 2.0 pass.
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

// None for an output that is connected but switched off, or whose information can no longer be
// read. Outputs cloned from one CRTC each give the same rectangle under their own id.
std::optional<X11OutputRect> rectOf(::Display* display, XRRScreenResources* resources, RROutput output)
{
    std::unique_ptr<XRROutputInfo, OutputInfoFree> info(XRRGetOutputInfo(display, resources, output));
    if (!info || info->crtc == None) return std::nullopt;
    std::unique_ptr<XRRCrtcInfo, CrtcInfoFree> crtc(XRRGetCrtcInfo(display, resources, info->crtc));
    if (!crtc || crtc->mode == None || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    return X11OutputRect{static_cast<std::uint32_t>(output), crtc->x, crtc->y, static_cast<int>(crtc->width),
                         static_cast<int>(crtc->height)};
}

}  // namespace

bool hasRandr15(::Display* display)
{
    int major = 0;
    int minor = 0;
    return XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

std::vector<X11OutputRect> displayRects(_XDisplay* display)
{
    if (!hasRandr12(display)) return {};
    // The Current variant returns what the server already knows, without making it probe the
    // hardware for new outputs, which can be slow.
    std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!resources) return {};
    std::vector<X11OutputRect> rects;
    for (int i = 0; i < resources->noutput; ++i) {
        if (auto rect = rectOf(display, resources.get(), resources->outputs[i])) rects.push_back(*rect);
    }
    if (!hasRandr15(display)) return rects;
    int count = 0;
    // False asks for inactive monitors as well, so empty sizes are filtered below. The reply is
    // one array released by one call, hence a single pointer to its first element.
    std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(
        XRRGetMonitors(display, DefaultRootWindow(display), False, &count));
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& m = monitors.get()[i];
        // A monitor over outputs shows what its outputs show; a bare one is a display of its own.
        if (m.noutput != 0 || (m.name & kMonitorDisplayTag) || m.width <= 0 || m.height <= 0) continue;
        // The tag keeps a monitor's atom from being mistaken for an output with the same number;
        // an atom that already has that bit was skipped above, since its id would be ambiguous.
        rects.push_back({static_cast<std::uint32_t>(kMonitorDisplayTag | m.name), m.x, m.y, m.width, m.height});
    }
    return rects;
}

std::optional<X11OutputRect> displayRect(_XDisplay* display, std::uint32_t id)
{
    for (const X11OutputRect& rect : displayRects(display)) {
        if (rect.output == id) return rect;
    }
    return std::nullopt;
}

}  // namespace quarn::linux_desktop
