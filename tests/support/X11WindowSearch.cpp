/*
 * Walks the window tree from the default screen's root, asking the caller's test about one window
 * at a time and stopping at the first that passes. The title and viewability queries ask the
 * server afresh on each call and can serve inside such a test.
 */
#include "support/X11WindowSearch.hpp"

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>

namespace quarn::testing {

namespace {

// Tests a window before its children. XQueryTree lists siblings from bottom to top, so of two
// matching siblings the lower in the stack is searched first.
unsigned long findBelow(::Display* x, ::Window window, const std::function<bool(unsigned long)>& accept)
{
    if (accept(window)) return window;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    // A window that vanished since its parent was listed counts as no match, and the search goes
    // on with its siblings.
    if (!XQueryTree(x, window, &root, &parent, &children, &childCount)) return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < childCount && !found; ++i) found = findBelow(x, children[i], accept);
    if (children) XFree(children);
    return found;
}

}  // namespace

std::string windowTitle(_XDisplay* x, unsigned long window)
{
    const Atom name = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in 32-bit units, so at most 4096 bytes of title are read. A property of
    // another type yields a count of 0 and thus an empty title.
    if (XGetWindowProperty(x, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return title;
}

bool windowViewable(_XDisplay* x, unsigned long window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
}

unsigned long findWindow(_XDisplay* x, const std::function<bool(unsigned long)>& accept)
{
    return findBelow(x, DefaultRootWindow(x), accept);
}

}  // namespace quarn::testing
