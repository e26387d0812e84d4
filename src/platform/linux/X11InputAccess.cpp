/*
 * Answers permission questions by asking the X server which extensions it has, over a connection
 * of its own. Both checks go through hasExtension, whose three outcomes (present, absent, no
 * server) decide between a plain answer and a log entry.
 */
#include "platform/linux/X11InputAccess.hpp"

#include <X11/Xlib.h>

namespace quarn::linux_desktop {

X11InputAccess::X11InputAccess(std::shared_ptr<SystemLog> systemLog, std::string displayName)
    : systemLog_(std::move(systemLog)), connection_(std::move(displayName))
{}

std::optional<bool> X11InputAccess::hasExtension(const char* name)
{
    ::Display* display = connection_.get();
    if (!display) return std::nullopt;
    int opcode = 0;
    int event = 0;
    int error = 0;
    return XQueryExtension(display, name, &opcode, &event, &error) != False;
}

bool X11InputAccess::canListen(bool request)
{
    std::optional<bool> present = hasExtension("XInputExtension");
    // An empty optional does not compare equal to false, so a missing server skips the log and
    // ends as false below. The flag is set only when something is logged, so a quiet check
    // beforehand does not use up the one report.
    if (present == false && request && !listenReported_) {
        listenReported_ = true;
        systemLog_->error("phone control needs the X server's XInput 2 extension, which it lacks");
    }
    return present.value_or(false);
}

bool X11InputAccess::canControl(bool prompt)
{
    std::optional<bool> present = hasExtension("XTEST");
    if (present == false && prompt && !controlReported_) {
        controlReported_ = true;
        systemLog_->error("phone control needs the X server's XTEST extension, which it lacks");
    }
    return present.value_or(false);
}

bool X11InputAccess::openPrivacySettings(const std::string&)
{
    // X11 grants input to every client of the server: there is no privacy setting to open.
    return false;
}

}  // namespace quarn::linux_desktop
