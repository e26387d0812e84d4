#include "platform/linux/X11PowerManagement.hpp"

#include "platform/linux/X11ErrorScope.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace quarn::linux_desktop {

namespace {

// Asked of the server first: the extensions' own queries print a line when it lacks them.
bool serverHas(::Display* x, const char* extension)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    return XQueryExtension(x, extension, &opcode, &event, &error);
}

bool hasDpms(::Display* x)
{
    return serverHas(x, DPMSExtensionName) && DPMSCapable(x);
}

bool hasScreenSaver(::Display* x)
{
    return serverHas(x, ScreenSaverName);
}

}  // namespace

class X11PowerManagement::Held final : public Assertion {
public:
    Held(std::shared_ptr<State> state, std::string name) : state_(std::move(state)), name_(std::move(name)) {}

    ~Held() override
    {
        std::lock_guard lock(state_->mutex);
        state_->release();
    }

    const std::string& name() const override { return name_; }

private:
    std::shared_ptr<State> state_;
    std::string name_;
};

X11PowerManagement::X11PowerManagement(std::string displayName)
    : state_(std::make_shared<State>(std::move(displayName)))
{}

bool X11PowerManagement::isMainDisplayAsleep()
{
    std::lock_guard lock(state_->mutex);
    ::Display* x = state_->connection.get();
    if (!x) return false;
    X11ErrorScope errors(x);
    if (hasDpms(x)) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (DPMSInfo(x, &level, &enabled) && enabled && level != DPMSModeOn) return true;
    }
    if (hasScreenSaver(x)) {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        bool blanking = info && XScreenSaverQueryInfo(x, DefaultRootWindow(x), info) && info->state == ScreenSaverOn;
        XFree(info);
        if (blanking) return true;
    }
    return false;
}

void X11PowerManagement::declareUserActivity(const std::string&)
{
    std::lock_guard lock(state_->mutex);
    ::Display* x = state_->connection.get();
    if (!x) return;
    X11ErrorScope errors(x);
    XResetScreenSaver(x);
    // Forcing a level is refused while DPMS is disabled; the monitors are on then anyway.
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (hasDpms(x) && DPMSInfo(x, &level, &enabled) && enabled) DPMSForceLevel(x, DPMSModeOn);
}

std::unique_ptr<PowerManagement::Assertion> X11PowerManagement::preventDisplaySleep(const std::string& name)
{
    std::lock_guard lock(state_->mutex);
    ::Display* x = state_->connection.get();
    if (!x) return nullptr;
    if (state_->held == 0) {
        X11ErrorScope errors(x);
        if (hasScreenSaver(x)) XScreenSaverSuspend(x, True);
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        state_->dpmsWasEnabled = hasDpms(x) && DPMSInfo(x, &level, &enabled) && enabled;
        if (state_->dpmsWasEnabled) DPMSDisable(x);
        if (state_->connection.broken()) return nullptr;
    }
    ++state_->held;
    return std::make_unique<Held>(state_, name);
}

void X11PowerManagement::State::release()
{
    if (--held > 0) return;
    // A connection that broke took the suspension with it; the server it spoke to is gone, and a
    // new one starts with its own DPMS settings, which are not ours to change.
    if (connection.broken()) {
        connection.disconnect();
        return;
    }
    ::Display* x = connection.get();
    if (!x) return;
    X11ErrorScope errors(x);
    if (hasScreenSaver(x)) XScreenSaverSuspend(x, False);
    if (dpmsWasEnabled) DPMSEnable(x);
}

}  // namespace quarn::linux_desktop
