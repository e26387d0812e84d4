/*
 * Counts requests over two connections to one server: `control_` creates, disables and frees the
 * recording context, while `data_` is given over to the recorded stream. `start` enables the
 * context and `stop` disables it; each then pumps `data_` until `intercepted` has noted the
 * matching marker in `tally_`. Call `stop` only after a `start` that returned true.
 */
#include "support/X11RequestCounter.hpp"

#include "support/PumpUntil.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <poll.h>

#include <functional>

namespace quarn::testing {

namespace {

constexpr int kFirstCoreRequest = 1;
constexpr int kLastCoreRequest = 127;
constexpr int kFirstExtensionRequest = 128;
constexpr int kLastExtensionRequest = 255;
constexpr int kLastMinorRequest = 65535;
constexpr int kPollMilliseconds = 50;
constexpr double kDataLimitSeconds = 5.0;

// Called from within XRecordProcessReplies, with the address of `tally_` as `closure`. The
// callback owns `data` and has to free it whatever its category.
void intercepted(XPointer closure, XRecordInterceptData* data)
{
    auto* tally = reinterpret_cast<X11RequestCounter::Tally*>(closure);
    if (data->category == XRecordFromClient) ++tally->requests;
    if (data->category == XRecordStartOfData) tally->started = true;
    if (data->category == XRecordEndOfData) tally->ended = true;
    XRecordFreeData(data);
}

}  // namespace

X11RequestCounter::X11RequestCounter(const std::string& displayName)
{
    control_ = XOpenDisplay(displayName.c_str());
    data_ = XOpenDisplay(displayName.c_str());
    int major = 0;
    int minor = 0;
    // Leaving early keeps `context_` at 0, which is how `ready` and `start` learn of the failure;
    // the destructor closes whichever connections did open.
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor)) return;
    XRecordRange* range = XRecordAllocRange();
    if (!range) return;
    range->core_requests = {kFirstCoreRequest, kLastCoreRequest};
    range->ext_requests.ext_major = {kFirstExtensionRequest, kLastExtensionRequest};
    range->ext_requests.ext_minor = {0, kLastMinorRequest};
    XRecordClientSpec clients = XRecordFutureClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    // The server keeps no order between two connections, so the context must exist there before
    // `data_` asks to enable it.
    XSync(control_, False);
}

X11RequestCounter::~X11RequestCounter()
{
    if (context_) XRecordFreeContext(control_, context_);
    if (data_) XCloseDisplay(data_);
    if (control_) XCloseDisplay(control_);
}

bool X11RequestCounter::start()
{
    tally_ = {};
    if (!context_ || !XRecordEnableContextAsync(data_, context_, intercepted, reinterpret_cast<XPointer>(&tally_))) {
        return false;
    }
    // The enabling call returns before recording has begun; without this wait, requests made right
    // after `start` could go uncounted.
    awaitData([this] { return tally_.started; });
    return tally_.started;
}

long X11RequestCounter::stop()
{
    XRecordDisableContext(control_, context_);
    // Pushes the disable request out of Xlib's buffer. The end marker follows the recorded
    // requests on `data_`, so reading up to it completes the count.
    XSync(control_, False);
    awaitData([this] { return tally_.ended; });
    return tally_.ended ? tally_.requests : -1;
}

void X11RequestCounter::awaitData(const std::function<bool()>& arrived)
{
    pollUntil(
        [&] {
            XRecordProcessReplies(data_);
            return arrived();
        },
        kDataLimitSeconds,
        [this] {
            // XRecordProcessReplies does not wait for data, so this sleeps on the socket instead
            // of spinning, 50 ms at most per pass.
            pollfd readable{ConnectionNumber(data_), POLLIN, 0};
            poll(&readable, 1, kPollMilliseconds);
        });
}

}  // namespace quarn::testing
