#include "platform/linux/X11LockedModifiers.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quarn::linux_desktop::X11LockedModifiers {

namespace {

// Every core modifier bit, so that the locked ones are put back as a whole.
constexpr unsigned kAllModifiers = 0xFF;

}  // namespace

std::optional<unsigned> read(_XDisplay* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    return state.locked_mods;
}

void restore(_XDisplay* display, unsigned locked)
{
    XkbLockModifiers(display, XkbUseCoreKbd, kAllModifiers, locked);
    XFlush(display);
}

}  // namespace quarn::linux_desktop::X11LockedModifiers
