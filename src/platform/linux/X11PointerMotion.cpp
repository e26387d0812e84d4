#include "platform/linux/X11PointerMotion.hpp"

#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11MotionEvents.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quarn::linux_desktop {

namespace {
constexpr const char* kThreadName = "quarn.pointer";
}

X11PointerMotion::X11PointerMotion(const std::string& displayName)
    : connection_(displayName), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    ::Display* x = connection_.get();
    if (!x || !wake_) return;
    int eventBase = 0;
    int errorBase = 0;
    std::optional<int> opcode;
    {
        X11ErrorScope errors(x);
        opcode = selectMotionEvents(x);
        if (!opcode || !XFixesQueryExtension(x, &eventBase, &errorBase) ||
            !XRRQueryExtension(x, &eventBase, &errorBase)) {
            return;
        }
        ::Window root = DefaultRootWindow(x);
        XFixesSelectCursorInput(x, root, XFixesDisplayCursorNotifyMask);
        XRRSelectInput(x, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
        if (errors.failed() || connection_.broken()) return;
    }
    xiOpcode_ = *opcode;
    motionSelected_ = true;
    watching_ = true;
    thread_ = std::thread([this] { run(); });
}

X11PointerMotion::~X11PointerMotion()
{
    stopping_ = true;
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_.get(), &one, sizeof one);
    thread_.join();
}

bool X11PointerMotion::takeMoved()
{
    if (!moved_.exchange(false)) return false;
    if (motionSelected_ || !thread_.joinable()) return true;
    std::unique_lock lock(rearmMutex_);
    if (threadEnded_) return true;
    rearmAsked_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_.get(), &one, sizeof one);
    rearmDone_.wait(lock, [this] { return !rearmAsked_; });
    return true;
}

void X11PointerMotion::rearmIfAsked(_XDisplay* x)
{
    std::lock_guard lock(rearmMutex_);
    if (!rearmAsked_) return;
    if (!connection_.broken()) {
        setMotionEventsSelected(x, true);
        XSync(x, False);
        // Moves told before the selection was confirmed are no news to the one who asked: it
        // reads the position once this returns. Other news stands.
        for (int queued = XEventsQueued(x, QueuedAlready); queued > 0; --queued) {
            XEvent event;
            XNextEvent(x, &event);
            if (!isMotionEvent(event, xiOpcode_)) moved_ = true;
        }
        motionSelected_ = true;
    }
    rearmAsked_ = false;
    rearmDone_.notify_all();
}

void X11PointerMotion::run()
{
    pthread_setname_np(pthread_self(), kThreadName);
    ::Display* x = connection_.get();
    pollfd watched[2] = {{ConnectionNumber(x), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stopping_ && !connection_.broken()) {
        rearmIfAsked(x);
        // Every event selected here tells of a move, a new cursor or a new layout.
        while (!connection_.broken() && XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (isMotionEvent(event, xiOpcode_)) {
                // A move sent before the selection was given up: the position read for the first
                // move, or for the next rearm, covers it.
                if (!motionSelected_) continue;
                setMotionEventsSelected(x, false);
                XFlush(x);
                // Before `moved_`: whoever takes the move must see that the selection is gone.
                motionSelected_ = false;
            }
            moved_ = true;
        }
        if (connection_.broken()) break;
        poll(watched, 2, -1);
        if (watched[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto got = read(wake_.get(), &count, sizeof count);
        }
    }
    // Nobody waits for a selection that will not come.
    {
        std::lock_guard lock(rearmMutex_);
        threadEnded_ = true;
        rearmAsked_ = false;
        rearmDone_.notify_all();
    }
    if (connection_.broken()) {
        watching_ = false;
        moved_ = true;
        // Closed on this thread, which met the broken connection: Xlib still counts it as the
        // connection's reader, and a close from another thread would wait for it forever.
        connection_.disconnect();
    }
}

}  // namespace quarn::linux_desktop
