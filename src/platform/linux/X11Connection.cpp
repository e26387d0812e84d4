#include "platform/linux/X11Connection.hpp"

#include "platform/linux/X11ErrorScope.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace quarn::linux_desktop {

namespace {

// For each connection with open scopes, the first protocol error of each scope, outermost
// first (0 for none yet). An error counts for the innermost scope only.
struct ScopeRegistry {
    std::mutex mutex;
    std::map<::Display*, std::vector<int>> firstErrors;
};

ScopeRegistry& scopes()
{
    static auto* registry = new ScopeRegistry;  // outlives static destruction: X may still call back
    return *registry;
}

int recordError(::Display* display, XErrorEvent* event)
{
    auto& registry = scopes();
    std::lock_guard lock(registry.mutex);
    auto open = registry.firstErrors.find(display);
    if (open != registry.firstErrors.end()) {
        if (open->second.back() == 0) open->second.back() = event->error_code;
        return 0;
    }
    std::fprintf(stderr, "quarn: X protocol error %d (request %d.%d)\n", event->error_code, event->request_code,
                 event->minor_code);
    return 0;
}

// Xlib's default I/O error handler exits by itself; this one only returns, and each
// connection's exit handler marks it broken.
int ignoreIoError(::Display*)
{
    return 0;
}

// Xlib's handlers are process-wide, and other code in the process may set its own (or put
// Xlib's defaults, which end the process, back): they are set again before every connection
// and every scope.
void installHandlers()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { XInitThreads(); });
    XSetErrorHandler(recordError);
    XSetIOErrorHandler(ignoreIoError);
}

}  // namespace

X11Connection::X11Connection(std::string displayName) : displayName_(std::move(displayName))
{}

X11Connection::~X11Connection()
{
    disconnect();
}

_XDisplay* X11Connection::get()
{
    if (broken_) disconnect();
    if (display_) return display_;
    installHandlers();
    display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!display_) return nullptr;
    ++opened_;
    XSetIOErrorExitHandler(
        display_, [](::Display*, void* self) { static_cast<X11Connection*>(self)->broken_ = true; }, this);
    return display_;
}

void X11Connection::disconnect()
{
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    broken_ = false;
}

X11ErrorScope::X11ErrorScope(_XDisplay* display) : display_(display)
{
    installHandlers();
    XSync(display_, False);
    auto& registry = scopes();
    std::lock_guard lock(registry.mutex);
    std::vector<int>& open = registry.firstErrors[display_];
    depth_ = open.size();
    open.push_back(0);
}

X11ErrorScope::~X11ErrorScope()
{
    XSync(display_, False);
    auto& registry = scopes();
    std::lock_guard lock(registry.mutex);
    std::vector<int>& open = registry.firstErrors[display_];
    open.resize(depth_);
    if (open.empty()) registry.firstErrors.erase(display_);
}

bool X11ErrorScope::failed()
{
    return firstErrorCode() != 0;
}

int X11ErrorScope::firstErrorCode()
{
    XSync(display_, False);
    auto& registry = scopes();
    std::lock_guard lock(registry.mutex);
    return registry.firstErrors[display_].at(depth_);
}

}  // namespace quarn::linux_desktop
