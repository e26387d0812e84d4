#include "platform/linux/X11DisplayMarks.hpp"

#include "platform/linux/X11ErrorScope.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

namespace quarn::linux_desktop {

namespace {

constexpr const char* kMarkName = "_QUARN_VIRTUAL_DISPLAY";
constexpr const char* kGivenBackName = "_QUARN_GIVEN_BACK";
constexpr std::string_view kMonitorPrefix = "QUARN-";
// The mark's value: the owner window, the vendor number, and the owner's token.
constexpr int kMarkItems = 3;

struct MarkValue {
    unsigned long owner = 0;
    std::uint32_t vendorNumber = 0;
    std::uint32_t token = 0;
};

// The mark's items from a property's data, when it has that shape.
std::optional<MarkValue> markValue(Atom type, int format, unsigned long count, const unsigned char* data)
{
    if (!data || type != XA_CARDINAL || format != 32 || count != kMarkItems) return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const long*>(data);
    return MarkValue{static_cast<unsigned long>(items[0]), static_cast<std::uint32_t>(items[1]),
                     static_cast<std::uint32_t>(items[2])};
}

void setMark(::Display* x, Window window, Atom property, const MarkValue& mark, bool output)
{
    const long value[kMarkItems] = {static_cast<long>(mark.owner), static_cast<long>(mark.vendorNumber),
                                    static_cast<long>(mark.token)};
    const auto* data = reinterpret_cast<const unsigned char*>(value);
    if (output) {
        XRRChangeOutputProperty(x, window, property, XA_CARDINAL, 32, PropModeReplace, data, kMarkItems);
    } else {
        XChangeProperty(x, window, property, XA_CARDINAL, 32, PropModeReplace, data, kMarkItems);
    }
}

// Whether the output has the property: deleting one it lacks is an error.
bool hasProperty(::Display* x, unsigned long output, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XRRGetOutputProperty(x, output, property, 0, 0, False, False, AnyPropertyType, &type, &format,
                                            &count, &after, &data);
    if (data) XFree(data);
    return status == Success && type != None;
}

void deleteProperty(::Display* x, unsigned long output, Atom property)
{
    if (hasProperty(x, output, property)) XRRDeleteOutputProperty(x, output, property);
}

}  // namespace

bool X11DisplayMarks::open(::Display* x)
{
    markAtom_ = XInternAtom(x, kMarkName, False);
    givenBackAtom_ = XInternAtom(x, kGivenBackName, False);
    monitorNames_.clear();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(x, DefaultRootWindow(x), -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    if (markAtom_ == None || givenBackAtom_ == None || window_ == None) return false;
    // A new connection may be given the window id of one that closed: the token tells them apart.
    token_ = static_cast<std::uint32_t>(std::random_device()());
    setMark(x, window_, markAtom_, {window_, 0, token_}, false);
    return true;
}

void X11DisplayMarks::markOutput(::Display* x, unsigned long output, std::uint32_t vendorNumber) const
{
    deleteProperty(x, output, givenBackAtom_);
    setMark(x, output, markAtom_, {window_, vendorNumber, token_}, true);
}

void X11DisplayMarks::giveBackOutput(::Display* x, unsigned long output) const
{
    deleteProperty(x, output, markAtom_);
    const long given = 1;
    XRRChangeOutputProperty(x, output, givenBackAtom_, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&given), 1);
}

bool X11DisplayMarks::givenBack(::Display* x, unsigned long output) const
{
    return hasProperty(x, output, givenBackAtom_);
}

std::optional<X11DisplayMarks::Mark> X11DisplayMarks::outputMark(::Display* x, unsigned long output) const
{
    return markIn(x, output, markAtom_, true);
}

bool X11DisplayMarks::marksOutput(::Display* x, unsigned long output)
{
    const Atom mark = XInternAtom(x, kMarkName, True);
    return mark != None && hasProperty(x, output, mark);
}

unsigned long X11DisplayMarks::freeMonitorName(::Display* x, const std::vector<unsigned long>& taken)
{
    for (unsigned n = 1;; ++n) {
        const std::string name = std::string(kMonitorPrefix) + std::to_string(n);
        const Atom atom = XInternAtom(x, name.c_str(), False);
        if (atom == None) return None;
        monitorNames_[atom] = true;
        if (std::find(taken.begin(), taken.end(), atom) == taken.end()) return atom;
    }
}

bool X11DisplayMarks::isMonitorName(::Display* x, unsigned long name)
{
    auto known = monitorNames_.find(name);
    if (known != monitorNames_.end()) return known->second;
    char* text = XGetAtomName(x, name);
    const bool ours = text && std::string_view(text).starts_with(kMonitorPrefix);
    if (text) XFree(text);
    monitorNames_[name] = ours;
    return ours;
}

void X11DisplayMarks::markMonitor(::Display* x, unsigned long name, std::uint32_t vendorNumber) const
{
    setMark(x, DefaultRootWindow(x), name, {window_, vendorNumber, token_}, false);
}

void X11DisplayMarks::unmarkMonitor(::Display* x, unsigned long name) const
{
    XDeleteProperty(x, DefaultRootWindow(x), name);
}

std::optional<X11DisplayMarks::Mark> X11DisplayMarks::monitorMark(::Display* x, unsigned long name) const
{
    return markIn(x, DefaultRootWindow(x), name, false);
}

std::optional<X11DisplayMarks::Mark> X11DisplayMarks::markIn(::Display* x, unsigned long window, unsigned long property,
                                                             bool output) const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = output ? XRRGetOutputProperty(x, window, property, 0, kMarkItems, False, False, XA_CARDINAL,
                                                     &type, &format, &count, &after, &data)
                              : XGetWindowProperty(x, window, property, 0, kMarkItems, False, XA_CARDINAL, &type,
                                                   &format, &count, &after, &data);
    if (status != Success) return std::nullopt;
    auto value = markValue(type, format, count, data);
    if (data) XFree(data);
    if (!value) return std::nullopt;
    return Mark{value->vendorNumber, alive(x, value->owner, value->token)};
}

bool X11DisplayMarks::alive(::Display* x, unsigned long window, std::uint32_t token) const
{
    if (window == window_ && token == token_) return true;
    X11ErrorScope gone(x);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A window of a connection that is gone answers BadWindow.
    if (XGetWindowProperty(x, window, markAtom_, 0, kMarkItems, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        gone.failed()) {
        if (data) XFree(data);
        return false;
    }
    auto value = markValue(type, format, count, data);
    if (data) XFree(data);
    // Another connection's window with the same id carries no mark, or another token.
    return value && value->owner == window && value->token == token;
}

}  // namespace quarn::linux_desktop
