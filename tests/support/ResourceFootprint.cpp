/*
 * Counts what a process and its X server hold, from /proc and from the XRes and RandR extensions,
 * so that two moments can be compared for equality. The X part uses a connection of its own,
 * opened and closed within `take`. Each count starts at -1 and is replaced only once its source
 * has answered, which keeps "could not be read" apart from "none".
 */
#include "support/ResourceFootprint.hpp"

#include <filesystem>
#include <system_error>
#include <tuple>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

namespace quarn::testing {

namespace {

// Entries of a folder of /proc, -1 when it cannot be read.
int entries(const std::filesystem::path& folder)
{
    std::error_code error;
    int count = 0;
    // The error code is tested before each step, so a folder that vanishes midway ends the loop
    // and gives -1, not a partial count.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return error ? -1 : count;
}

// The clients, and the resources they hold together.
std::pair<int, int> clientsAndResources(::Display* x)
{
    int clients = 0;
    XResClient* list = nullptr;
    if (!XResQueryClients(x, &clients, &list)) return {-1, -1};
    int total = 0;
    for (int i = 0; i < clients; ++i) {
        int types = 0;
        XResType* counts = nullptr;
        // A client whose resources cannot be queried still counts as a client but adds nothing to
        // the total.
        if (!XResQueryClientResources(x, list[i].resource_base, &types, &counts)) continue;
        for (int t = 0; t < types; ++t) total += static_cast<int>(counts[t].count);
        XFree(counts);
    }
    XFree(list);
    return {clients, total};
}

}  // namespace

ResourceFootprint ResourceFootprint::take(pid_t pid, const std::string& displayName)
{
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    ResourceFootprint footprint{entries(process / "fd"), entries(process / "task"), -1, -1, -1, -1, -1};
    ::Display* x = XOpenDisplay(displayName.c_str());
    if (!x) return footprint;
    // The connection made here is itself among the clients. Each footprint includes it, so
    // comparisons are not disturbed.
    std::tie(footprint.xClients, footprint.xResources) = clientsAndResources(x);
    // The "Current" form returns what the server already knows, without making it probe the
    // outputs again.
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x))) {
        footprint.modes = resources->nmode;
        footprint.activeOutputs = 0;
        for (int i = 0; i < resources->ncrtc; ++i) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[i]);
            // A controller without a mode drives nothing. One that mirrors to two outputs adds 2.
            if (crtc && crtc->mode != None) footprint.activeOutputs += crtc->noutput;
            if (crtc) XRRFreeCrtcInfo(crtc);
        }
        XRRFreeScreenResources(resources);
    }
    int monitors = 0;
    // False asks for inactive monitors as well, so a leftover region is counted even when it is
    // not active.
    if (XRRMonitorInfo* list = XRRGetMonitors(x, DefaultRootWindow(x), False, &monitors)) {
        footprint.bareMonitors = 0;
        for (int i = 0; i < monitors; ++i) footprint.bareMonitors += list[i].noutput == 0 ? 1 : 0;
        XRRFreeMonitors(list);
    }
    XCloseDisplay(x);
    return footprint;
}

std::string ResourceFootprint::text() const
{
    return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads, " +
           std::to_string(xClients) + " X clients, " + std::to_string(xResources) + " X resources, " +
           std::to_string(activeOutputs) + " outputs on, " + std::to_string(modes) + " modes, " +
           std::to_string(bareMonitors) + " monitor regions";
}

}  // namespace quarn::testing
