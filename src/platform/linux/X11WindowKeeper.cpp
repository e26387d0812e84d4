#include "platform/linux/X11WindowKeeper.hpp"

#include "platform/linux/X11Ewmh.hpp"
#include "platform/linux/X11PendingMoves.hpp"
#include "platform/linux/X11RootPointer.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace quarn::linux_desktop {

namespace {

// The window's ancestor that is a child of the root (a managed client's frame); None when the
// window is gone.
Window topLevelOf(::Display* x, Window root, Window window)
{
    for (;;) {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, window, &rootReturn, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root || parent == None) return parent == root ? window : None;
        window = parent;
    }
}

// Within [low, high], or at `low` when the span is empty.
double within(double value, double low, double high)
{
    return std::max(low, std::min(value, high));
}

// Whether two rectangles share some area.
bool meets(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

X11Ewmh::Pixels pixels(Point p)
{
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}

}  // namespace

X11WindowKeeper::X11WindowKeeper(Rect mainBefore, Point shift, std::vector<Rect> gone, std::vector<Rect> shown,
                                 X11PendingMoves* pending)
    : mainBefore_(mainBefore), shift_(shift), gone_(std::move(gone)), shown_(std::move(shown)), pending_(pending)
{}

Point X11WindowKeeper::destination(const Rect& at) const
{
    Point to{at.x, at.y};
    const Point reference = at.width > 0 || at.height > 0 ? at.center() : to;
    for (const Rect& display : gone_) {
        if (!display.contains(reference)) continue;
        // Where it was on the display that goes, on the main display, as far as it fits.
        to.x = within(mainBefore_.x + (at.x - display.x), mainBefore_.minX(),
                      mainBefore_.maxX() - std::max(at.width, 1.0));
        to.y = within(mainBefore_.y + (at.y - display.y), mainBefore_.minY(),
                      mainBefore_.maxY() - std::max(at.height, 1.0));
        break;
    }
    to = {to.x + shift_.x, to.y + shift_.y};
    const Rect after{to.x, to.y, std::max(at.width, 1.0), std::max(at.height, 1.0)};
    if (!shown_.empty() && std::none_of(shown_.begin(), shown_.end(), [&](const Rect& d) { return meets(d, after); })) {
        // Off every display: onto the main display, as near as it fits.
        const Rect main{mainBefore_.x + shift_.x, mainBefore_.y + shift_.y, mainBefore_.width, mainBefore_.height};
        to.x = within(to.x, main.minX(), main.maxX() - after.width);
        to.y = within(to.y, main.minY(), main.maxY() - after.height);
    }
    return to;
}

void X11WindowKeeper::before(::Display* x)
{
    pointer_.reset();
    if (idle()) return;
    pointer_ = rootPointer(x);
}

void X11WindowKeeper::after(::Display* x)
{
    moved_ = true;
    if (idle()) return;
    const Window root = DefaultRootWindow(x);
    std::set<Window> frames;
    std::map<X11PendingMoves::Window, Rect> managed;
    for (X11Ewmh::WindowId client : X11Ewmh::clients(x)) {
        if (Window frame = topLevelOf(x, root, client)) frames.insert(frame);
        if (X11Ewmh::windowType(x, client) == X11Ewmh::WindowType::desktop) continue;
        if (std::optional<Rect> frame = X11Ewmh::frame(x, client)) managed[client] = *frame;
    }
    // Looked at all together: where some frames are tells how far the manager has got with all.
    std::map<X11PendingMoves::Window, Point> shown;
    for (const auto& [client, frame] : managed) shown[client] = {frame.x, frame.y};
    const std::map<X11PendingMoves::Window, Point> settled = pending_ ? pending_->settled(shown) : shown;
    std::set<X11PendingMoves::Window> clients;
    for (const auto& [client, frame] : managed) {
        clients.insert(client);
        const Point from = settled.at(client);
        const Point to = destination({from.x, from.y, frame.width, frame.height});
        if (to == from) continue;
        X11Ewmh::moveResize(x, client, pixels(to), std::nullopt);
        if (pending_) pending_->asked(client, shown.at(client), Point{double(pixels(to).x), double(pixels(to).y)});
    }
    if (pending_) pending_->keepOnly(clients);

    // Every other window that shows: menus and tooltips, and every window where no window
    // manager runs.
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (frames.contains(children[i]) || !XGetWindowAttributes(x, children[i], &attributes) ||
                attributes.map_state != IsViewable) {
                continue;
            }
            const double border = 2.0 * attributes.border_width;
            const Rect at{double(attributes.x), double(attributes.y), attributes.width + border,
                          attributes.height + border};
            const Point to = destination(at);
            if (to != Point{at.x, at.y}) XMoveWindow(x, children[i], pixels(to).x, pixels(to).y);
        }
        if (children) XFree(children);
    }

    if (pointer_) {
        // Also where it seems in place: the server may have pushed it since.
        const Point to = destination({pointer_->x, pointer_->y, 0, 0});
        XWarpPointer(x, None, root, 0, 0, 0, 0, pixels(to).x, pixels(to).y);
    }
}

}  // namespace quarn::linux_desktop
