/*
 * Holds the mouse and keyboard for this client through two active grabs on a small window, with
 * the cursor hidden. open() must come first, since take() and release() use the display, window
 * and cursor it stores. take() gets both grabs or neither, and release() undoes them.
 */
#include "platform/linux/X11InputGrab.hpp"

#include "platform/linux/X11LockedModifiers.hpp"

#include <X11/Xlib.h>

#include <string>

namespace quarn::linux_desktop {

X11InputGrab::X11InputGrab(SystemLog& systemLog) : systemLog_(systemLog)
{}

void X11InputGrab::open(_XDisplay* display)
{
    display_ = display;
    Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    // The window manager leaves an override-redirect window alone, so it is neither framed nor
    // moved.
    attributes.override_redirect = True;
    window_ = XCreateWindow(display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    // A grab on a window that is not viewable is refused, so it has to be mapped before take().
    XMapWindow(display, window_);

    char none = 0;
    // The single zero bit serves as the cursor's mask as well as its shape, which leaves no pixel
    // drawn.
    Pixmap empty = XCreateBitmapFromData(display, root, &none, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display, empty);
}

bool X11InputGrab::take()
{
    int pointer = XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                               GrabModeAsync, GrabModeAsync, None, blankCursor_, CurrentTime);
    if (pointer != GrabSuccess) {
        systemLog_.error("phone control not started: another application holds the pointer (grab status " +
                         std::to_string(pointer) + ")");
        return false;
    }
    int keyboard = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard != GrabSuccess) {
        // The pointer (and its blank cursor) is let go before anyone is told that control stays
        // here: the round trip makes the server have done it by then.
        XUngrabPointer(display_, CurrentTime);
        XSync(display_, False);
        systemLog_.error("phone control not started: another application holds the keyboard (grab status " +
                         std::to_string(keyboard) + ")");
        return false;
    }
    held_ = true;
    lockedAtGrab_ = X11LockedModifiers::read(display_);
    return true;
}

void X11InputGrab::release()
{
    // An empty value means the state could not be read at the grab, and the locks are then left
    // alone.
    if (lockedAtGrab_) X11LockedModifiers::restore(display_, *lockedAtGrab_);
    lockedAtGrab_.reset();
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    held_ = false;
}

}  // namespace quarn::linux_desktop
