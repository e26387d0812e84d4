#include "platform/linux/X11OutputGeometry.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace quarn::linux_desktop {

namespace {

struct ResourcesFree {
    void operator()(XRRScreenResources* p) const { XRRFreeScreenResources(p); }
};
struct OutputInfoFree {
    void operator()(XRROutputInfo* p) const { XRRFreeOutputInfo(p); }
};
struct CrtcInfoFree {
    void operator()(XRRCrtcInfo* p) const { XRRFreeCrtcInfo(p); }
};

bool hasRandr12(::Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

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

std::vector<X11OutputRect> activeOutputRects(_XDisplay* display)
{
    if (!hasRandr12(display)) return {};
    std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!resources) return {};
    std::vector<X11OutputRect> rects;
    for (int i = 0; i < resources->noutput; ++i) {
        if (auto rect = rectOf(display, resources.get(), resources->outputs[i])) rects.push_back(*rect);
    }
    return rects;
}

std::optional<X11OutputRect> activeOutputRect(_XDisplay* display, std::uint32_t output)
{
    for (const X11OutputRect& rect : activeOutputRects(display)) {
        if (rect.output == output) return rect;
    }
    return std::nullopt;
}

}  // namespace quarn::linux_desktop
