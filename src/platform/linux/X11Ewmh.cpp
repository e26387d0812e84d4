/*
 * Reads facts about windows from the properties of the EWMH convention, and asks the window
 * manager to move, raise or activate them. The queries go through `longs`, which gives an empty
 * list for a property that is absent or of another type, and each query then picks its own
 * fallback. The requests are client messages sent to the root window: no answer is awaited and
 * nothing is flushed here, so they show no result to the caller. No X error handler is set either;
 * the caller's is in force if a window vanishes meanwhile.
 */
#include "platform/linux/X11Ewmh.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <limits>

namespace quarn::linux_desktop::X11Ewmh {

namespace {

// At most this many values of a list property are read (client lists, window types).
constexpr long kMaxListLength = 4096;
// _NET_MOVERESIZE_WINDOW flags: gravity in the low byte, then x, y, width, height present,
// then the source (2: a tool acting for the user, which window managers obey).
constexpr long kNorthWestGravity = 1;
constexpr long kMoveResizeX = 1 << 8;
constexpr long kMoveResizeY = 1 << 9;
constexpr long kMoveResizeWidth = 1 << 10;
constexpr long kMoveResizeHeight = 1 << 11;
constexpr long kSourcePager = 2;
constexpr int kMoveResizeSourceShift = 12;
constexpr double kMaxOpacity = 0xFFFFFFFFu;
constexpr long kMaxExtent = 32767;

Atom atom(::Display* x, const char* name)
{
    // False creates a missing atom, so an unknown name yields one that no property uses instead of
    // None.
    return XInternAtom(x, name, False);
}

// The 32-bit items of a property of the given type (returned as longs, as Xlib does).
std::vector<long> longs(::Display* x, WindowId window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // Success alone proves little: Xlib also returns it for a property that is absent or has
    // another type, so the type and format are checked too. Items past the limit are left out.
    if (XGetWindowProperty(x, window, atom(x, name), 0, kMaxListLength, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data && actualType == type && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    // Xlib can return a buffer even when the checks above failed, so it is freed in either case.
    if (data) XFree(data);
    return values;
}

std::vector<WindowId> windowList(::Display* x, const char* name)
{
    std::vector<WindowId> windows;
    for (long id : longs(x, DefaultRootWindow(x), name, XA_WINDOW)) windows.push_back(static_cast<WindowId>(id));
    return windows;
}

void sendToRoot(::Display* x, WindowId window, const char* message, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(x, message);
    event.xclient.format = 32;
    std::copy(std::begin(data), std::end(data), event.xclient.data.l);
    // With these masks the event reaches the window manager, which listens for them on the root;
    // the window it concerns is named inside the event.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

std::vector<WindowId> clientsTopFirst(::Display* x)
{
    std::vector<WindowId> stacking = windowList(x, "_NET_CLIENT_LIST_STACKING");
    // The stacking list runs from bottom to top, hence the reversal. The fallback list is not in
    // stacking order, so there the first window need not be the top one.
    if (stacking.empty()) return clients(x);
    std::reverse(stacking.begin(), stacking.end());
    return stacking;
}

std::vector<WindowId> clients(::Display* x)
{
    return windowList(x, "_NET_CLIENT_LIST");
}

std::optional<std::int32_t> processId(::Display* x, WindowId window)
{
    auto values = longs(x, window, "_NET_WM_PID", XA_CARDINAL);
    // Rejects zero, negative and too large values, so the narrowing below cannot change the
    // number.
    if (values.empty() || values[0] <= 0 || values[0] > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(values[0]);
}

WindowType windowType(::Display* x, WindowId window)
{
    auto types = longs(x, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (types.empty()) {
        Window owner = None;
        // A window that declares no type but belongs to another one is taken for a dialog.
        return XGetTransientForHint(x, window, &owner) && owner != None ? WindowType::dialog : WindowType::normal;
    }
    const std::pair<const char*, WindowType> known[] = {
        {"_NET_WM_WINDOW_TYPE_NORMAL", WindowType::normal},   {"_NET_WM_WINDOW_TYPE_DIALOG", WindowType::dialog},
        {"_NET_WM_WINDOW_TYPE_UTILITY", WindowType::utility}, {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowType::utility},
        {"_NET_WM_WINDOW_TYPE_DOCK", WindowType::dock},       {"_NET_WM_WINDOW_TYPE_DESKTOP", WindowType::desktop},
    };
    for (const auto& [name, type] : known) {
        // Only the first type listed is looked at; one not in the table gives `other`, even if a
        // known type follows it.
        if (static_cast<Atom>(types[0]) == atom(x, name)) return type;
    }
    return WindowType::other;
}

double opacity(::Display* x, WindowId window)
{
    auto values = longs(x, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    if (values.empty()) return 1;
    // Xlib may sign-extend the 32-bit value into a long. Masked, -1 becomes 0xFFFFFFFF again and
    // gives 1, fully opaque.
    return static_cast<double>(static_cast<unsigned long>(values[0]) & 0xFFFFFFFFu) / kMaxOpacity;
}

bool isViewable(::Display* x, WindowId window)
{
    XWindowAttributes attributes;
    // `IsViewable` also requires every ancestor to be mapped, so a window inside an unmapped frame
    // does not count.
    return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
}

FrameExtents frameExtents(::Display* x, WindowId window)
{
    auto values = longs(x, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (values.size() < 4) return {};
    // Limits odd property values before `frame` adds them up: -5 becomes 0 and 40000 becomes
    // 32767.
    auto extent = [](long value) { return std::clamp(value, 0L, kMaxExtent); };
    return {extent(values[0]), extent(values[1]), extent(values[2]), extent(values[3])};
}

std::optional<Rect> frame(::Display* x, WindowId window)
{
    Window root = None;
    int clientX = 0;
    int clientY = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(x, window, &root, &clientX, &clientY, &width, &height, &border, &depth)) return std::nullopt;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    // The position from `XGetGeometry` is relative to the parent, often the window manager's
    // frame, so the client's corner is translated to the root instead.
    if (!XTranslateCoordinates(x, window, root, 0, 0, &rootX, &rootY, &child)) return std::nullopt;
    FrameExtents extents = frameExtents(x, window);
    // A client of 800 by 600 at (100, 130) with extents of 2 left, right and bottom and 30 on top
    // gives (98, 100) and 804 by 632.
    return Rect{static_cast<double>(rootX - extents.left), static_cast<double>(rootY - extents.top),
                static_cast<double>(width + extents.left + extents.right),
                static_cast<double>(height + extents.top + extents.bottom)};
}

void moveResize(::Display* x, WindowId window, std::optional<Pixels> position, std::optional<Pixels> clientSize)
{
    // The shift binds first: 1 | 2 << 12 is 8193. A position adds 768 and a size 3072; fields
    // without their bit stay 0 and are ignored.
    long flags = kNorthWestGravity | kSourcePager << kMoveResizeSourceShift;
    long data[5] = {0, 0, 0, 0, 0};
    if (position) {
        flags |= kMoveResizeX | kMoveResizeY;
        data[1] = position->x;
        data[2] = position->y;
    }
    if (clientSize) {
        flags |= kMoveResizeWidth | kMoveResizeHeight;
        data[3] = clientSize->x;
        data[4] = clientSize->y;
    }
    data[0] = flags;
    sendToRoot(x, window, "_NET_MOVERESIZE_WINDOW", data);
}

void raise(::Display* x, WindowId window)
{
    // Without a sibling, `Above` means the top of the whole stack.
    const long data[5] = {kSourcePager, None, Above, 0, 0};
    sendToRoot(x, window, "_NET_RESTACK_WINDOW", data);
}

void activate(::Display* x, WindowId window)
{
    // `CurrentTime` is sent because no time of a user action is known here, and the last zeros
    // name no active window of the sender.
    const long data[5] = {kSourcePager, CurrentTime, 0, 0, 0};
    sendToRoot(x, window, "_NET_ACTIVE_WINDOW", data);
}

}  // namespace quarn::linux_desktop::X11Ewmh
