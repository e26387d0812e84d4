#include "platform/linux/X11WindowServer.hpp"

#include "platform/linux/X11ErrorScope.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

namespace quarn::linux_desktop {

namespace {

// Connector names that X drivers give a notebook's or all-in-one's own panel.
constexpr std::string_view kBuiltInConnectors[] = {"eDP", "LVDS", "DSI"};

constexpr std::size_t kEdidBaseBlockSize = 128;
constexpr std::array<unsigned char, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kEdidManufacturerOffset = 8;

template <class T, auto Free>
struct XDeleter {
    void operator()(T* p) const
    {
        if (p) Free(p);
    }
};
using Resources = std::unique_ptr<XRRScreenResources, XDeleter<XRRScreenResources, XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, XDeleter<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, XDeleter<XRRCrtcInfo, XRRFreeCrtcInfo>>;

// The output's EDID base block, when it has a valid one.
std::optional<std::array<unsigned char, kEdidBaseBlockSize>> edidOf(::Display* display, RROutput output)
{
    Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XRRGetOutputProperty(display, output, edidAtom, 0, kEdidBaseBlockSize / 4, False, False, AnyPropertyType,
                             &type, &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::array<unsigned char, kEdidBaseBlockSize>> edid;
    if (data && type == XA_INTEGER && format == 8 && count >= kEdidBaseBlockSize &&
        std::equal(kEdidHeader.begin(), kEdidHeader.end(), data)) {
        edid.emplace();
        std::copy(data, data + kEdidBaseBlockSize, edid->begin());
    }
    if (data) XFree(data);
    return edid;
}

// A name-based UUID (version 8 layout) from the first 16 bytes of SHA-256 over `identity`.
std::optional<std::string> uuidFrom(std::string_view identity)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(identity.data(), identity.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 16) {
        return std::nullopt;
    }
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x80);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return std::string(text);
}

bool isBuiltInConnector(std::string_view name)
{
    return std::any_of(std::begin(kBuiltInConnectors), std::end(kBuiltInConnectors),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

}  // namespace

X11WindowServer::X11WindowServer(std::string displayName) : connection_(std::move(displayName)) {}

_XDisplay* X11WindowServer::connection()
{
    ::Display* display = connection_.get();
    if (!display) return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Outputs and CRTCs need RandR 1.2, the primary output 1.3.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 3)) {
        connection_.disconnect();
        return nullptr;
    }
    return display;
}

std::vector<WindowServer::Display> X11WindowServer::activeDisplays()
{
    std::lock_guard lock(mutex_);
    std::vector<Display> result = rootDisplays();
    auto main = std::find_if(result.begin(), result.end(), [](const Display& d) { return d.isMain; });
    if (main != result.end()) {
        const Point origin{main->bounds.x, main->bounds.y};
        for (Display& d : result) {
            d.bounds.x -= origin.x;
            d.bounds.y -= origin.y;
        }
    }
    return result;
}

Point X11WindowServer::mainOrigin()
{
    std::lock_guard lock(mutex_);
    std::vector<Display> displays = rootDisplays();
    auto main = std::find_if(displays.begin(), displays.end(), [](const Display& d) { return d.isMain; });
    return main == displays.end() ? Point{} : Point{main->bounds.x, main->bounds.y};
}

std::vector<WindowServer::Display> X11WindowServer::rootDisplays()
{
    ::Display* x = connection();
    if (!x) return {};
    X11ErrorScope errors(x);
    Window root = DefaultRootWindow(x);
    Resources resources(XRRGetScreenResourcesCurrent(x, root));
    if (!resources) return {};
    RROutput primary = XRRGetOutputPrimary(x, root);

    std::vector<Display> result;
    for (int i = 0; i < resources->noutput && !connection_.broken(); ++i) {
        RROutput output = resources->outputs[i];
        OutputInfo info(XRRGetOutputInfo(x, resources.get(), output));
        // Driving a CRTC is what makes an output active. Its connection state is left aside: the
        // server's current (unprobed) answer can still say "disconnected" for an output that
        // was just given a mode.
        if (!info || info->crtc == None) continue;
        CrtcInfo crtc(XRRGetCrtcInfo(x, resources.get(), info->crtc));
        if (!crtc || crtc->mode == None || crtc->width == 0 || crtc->height == 0) continue;

        Display d;
        d.id = static_cast<DisplayId>(output);
        d.bounds = Rect{static_cast<double>(crtc->x), static_cast<double>(crtc->y), static_cast<double>(crtc->width),
                        static_cast<double>(crtc->height)};
        d.isMain = output == primary;
        std::string name(info->name, static_cast<std::size_t>(info->nameLen));
        d.isBuiltIn = isBuiltInConnector(name);
        if (auto edid = edidOf(x, output)) {
            d.vendorNumber = static_cast<std::uint32_t>((*edid)[kEdidManufacturerOffset] << 8 |
                                                        (*edid)[kEdidManufacturerOffset + 1]);
            d.uuid = uuidFrom(std::string_view(reinterpret_cast<const char*>(edid->data()), edid->size()));
        } else {
            d.uuid = uuidFrom("output:" + name);
        }
        result.push_back(std::move(d));
    }
    if (connection_.broken()) return {};

    auto main = std::find_if(result.begin(), result.end(), [](const Display& d) { return d.isMain; });
    if (main == result.end() && !result.empty()) result.front().isMain = true;
    return result;
}

// Placeholders until the RandR configuration lands.
std::vector<DisplayId> X11WindowServer::onlineDisplays() { return {}; }
DisplayId X11WindowServer::mainDisplay() { return kNoDisplay; }
DisplayId X11WindowServer::mirrorsDisplay(DisplayId) { return kNoDisplay; }
std::uint32_t X11WindowServer::vendorNumber(DisplayId) { return 0; }
std::optional<Rect> X11WindowServer::bounds(DisplayId) { return std::nullopt; }
std::optional<WindowServer::DisplayMode> X11WindowServer::currentMode(DisplayId) { return std::nullopt; }
std::vector<WindowServer::DisplayMode> X11WindowServer::modes(DisplayId) { return {}; }
bool X11WindowServer::setMode(DisplayId, const DisplayMode&) { return false; }
std::unique_ptr<WindowServer::Configuration> X11WindowServer::beginConfiguration() { return nullptr; }
std::optional<DisplayId> X11WindowServer::createVirtualDisplay(const VirtualDisplayDescriptor&) { return std::nullopt; }
bool X11WindowServer::applyVirtualDisplaySettings(DisplayId, const VirtualDisplaySettings&) { return false; }
void X11WindowServer::destroyVirtualDisplay(DisplayId) {}

}  // namespace quarn::linux_desktop
