/*
 * Puts a window on a private X connection and hands its input back as plain events. The
 * constructor creates, describes and maps the window; `showAndFocus` waits for it to appear so
 * that keys can reach it, and `next` takes events off the connection's queue in order, discarding
 * the kinds it does not report. If the display cannot be opened, `display_` stays null, `id` is 0
 * and both waiting methods fail at once.
 */
#include "support/X11TestWindow.hpp"

#include "support/PumpUntil.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <thread>

namespace quarn::testing {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

X11TestWindow::X11TestWindow(const std::string& displayName, const Options& options)
{
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_) return;
    ::Display* x = display_;
    window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), options.x, options.y, static_cast<unsigned>(options.width),
                                  static_cast<unsigned>(options.height), 0, BlackPixel(x, 0), WhitePixel(x, 0));
    XSelectInput(x, window_, KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask);
    // Keep the requested position when a window manager places the window.
    XSizeHints hints{};
    // USPosition claims that the user chose the place, which window managers tend to respect more
    // than a program's own wish.
    hints.flags = USPosition | PPosition;
    hints.x = options.x;
    hints.y = options.y;
    XSetWMNormalHints(x, window_, &hints);
    if (options.pid) {
        // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the
        // narrower pid_t has to be widened first.
        long pid = *options.pid;
        XChangeProperty(x, window_, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    }
    Atom type = XInternAtom(x, options.dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(x, window_, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    // Mapped only after the properties are set, because a window manager reads them when it takes
    // on the window.
    XMapWindow(x, window_);
    XSync(x, False);
}

X11TestWindow::~X11TestWindow()
{
    if (display_) XCloseDisplay(display_);
}

bool X11TestWindow::showAndFocus(double limitSeconds)
{
    if (!display_) return false;
    const bool shown = pollUntil(
        [this] {
            // Asks for the state rather than waiting for a MapNotify event, so the event queue is
            // left untouched for `next`. IsViewable also requires the ancestors to be mapped,
            // including any frame a window manager adds.
            XWindowAttributes attributes;
            return XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable;
        },
        limitSeconds, [] { std::this_thread::sleep_for(kPollInterval); });
    if (!shown) return false;
    // Focusing a window that is not viewable is a BadMatch error, which Xlib's default handler
    // answers by ending the process; hence the wait above.
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    return true;
}

std::optional<X11TestWindow::Event> X11TestWindow::next(double limitSeconds)
{
    if (!display_) return std::nullopt;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The queue has to be emptied before polling: events Xlib has already read no longer make
        // the socket readable. XPending also flushes pending output.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Event seen;
            seen.type = event.type;
            switch (event.type) {
            case KeyPress: {
                char text[16] = {};
                KeySym keySym = NoSymbol;
                int length = XLookupString(&event.xkey, text, sizeof text - 1, &keySym, nullptr);
                seen.text.assign(text, static_cast<std::size_t>(length > 0 ? length : 0));
                // Index 0 ignores the modifiers while `text` respects them: Shift with the A key
                // gives the text "A" but the keysym of "a".
                seen.keySym = XLookupKeysym(&event.xkey, 0);
                seen.state = event.xkey.state;
                return seen;
            }
            case ButtonPress:
                seen.x = event.xbutton.x;
                seen.y = event.xbutton.y;
                seen.button = event.xbutton.button;
                seen.state = event.xbutton.state;
                return seen;
            case MotionNotify:
                seen.x = event.xmotion.x;
                seen.y = event.xmotion.y;
                seen.state = event.xmotion.state;
                return seen;
            default: break;
            }
        }
        // Checked after the queue is drained, so even a limit of 0 returns an event that is
        // already there. The added millisecond below keeps a remainder under 1 ms from becoming a
        // zero timeout and a busy loop: 0.0004 s waits 1 ms.
        double left = limitSeconds - secondsSince(start);
        if (left <= 0) return std::nullopt;
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
    }
}

}  // namespace quarn::testing
