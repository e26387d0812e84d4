/*
 * Negotiates XInput 2, selects pointer events on the root window and recognises them when they
 * arrive. The opcode from selectMotionEvents() is what the two event tests need to tell XInput's
 * events from those of other extensions. All selecting ends in selectPointerEvents(), which states
 * the whole wanted set each time.
 */
#include "platform/linux/X11MotionEvents.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <array>

namespace quarn::linux_desktop {

namespace {

constexpr int kXiMajor = 2;
constexpr int kXiBarrierMinor = 3;
constexpr int kXFixesBarrierMajor = 5;

}  // namespace

bool hasPointerBarriers(_XDisplay* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    // These go in as the version wanted and come back as the version the server offers: a server
    // at 2.2 sets the minor to 2 and fails the test below, while 2.3 or 3.0 passes.
    int xiMajor = kXiMajor;
    int xiMinor = kXiBarrierMinor;
    int fixesMajor = kXFixesBarrierMajor;
    int fixesMinor = 0;
    return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
           XIQueryVersion(display, &xiMajor, &xiMinor) == Success &&
           (xiMajor > kXiMajor || (xiMajor == kXiMajor && xiMinor >= kXiBarrierMinor)) &&
           XFixesQueryExtension(display, &event, &error) && XFixesQueryVersion(display, &fixesMajor, &fixesMinor) &&
           fixesMajor >= kXFixesBarrierMajor;
}

std::optional<int> selectMotionEvents(_XDisplay* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    // The newest version any user of the connection needs (barrier events come with 2.3): the
    // server keeps the first version a client names and refuses a lower one later.
    int major = 2;
    int minor = 3;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        return std::nullopt;
    }
    if (!setMotionEventsSelected(display, true)) return std::nullopt;
    return opcode;
}

bool setMotionEventsSelected(_XDisplay* display, bool selected)
{
    // Barrier hits are passed as false, so this also ends an earlier selection of them on the same
    // connection.
    return selectPointerEvents(display, selected, false);
}

bool selectPointerEvents(_XDisplay* display, bool motion, bool barrierHits)
{
    // One bit per event type, all clear at first. The server replaces the client's earlier mask
    // for this window and device set, so an empty mask stops the events.
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    if (motion) {
        XISetMask(bits.data(), XI_RawMotion);
        XISetMask(bits.data(), XI_Motion);
    }
    if (barrierHits) XISetMask(bits.data(), XI_BarrierHit);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

bool isMotionEvent(const _XEvent& event, int opcode)
{
    // The cookie's type, extension and evtype are filled in before XGetEventData is called, so no
    // event data has to be fetched for this test.
    return event.xcookie.type == GenericEvent && event.xcookie.extension == opcode &&
           (event.xcookie.evtype == XI_RawMotion || event.xcookie.evtype == XI_Motion);
}

bool isBarrierHit(const _XEvent& event, int opcode)
{
    return event.xcookie.type == GenericEvent && event.xcookie.extension == opcode &&
           event.xcookie.evtype == XI_BarrierHit;
}

}  // namespace quarn::linux_desktop
