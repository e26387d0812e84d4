#include "platform/linux/X11CaptureStream.hpp"

#include "base/Clock.hpp"
#include "base/UniqueFd.hpp"
#include "platform/ffmpeg/BgraConverter.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11CursorOverlay.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11OutputGeometry.hpp"
#include "platform/linux/X11ShmImage.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cmath>

namespace quarn::linux_desktop {

namespace {

// Linux keeps 15 characters of a thread name and refuses a longer one.
constexpr const char* kThreadName = "quarn.x11-grab";
// Regions of the XFixes protocol come with version 2.
constexpr int kXFixesRegionsVersion = 2;

int millisecondsUntil(double seconds)
{
    return seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000));
}

}  // namespace

// Everything the stream's thread works with; made and opened on the starter's thread, then
// used only by the stream's thread until it ends.
class X11CaptureStream::Worker {
public:
    Worker(const std::string& displayName, std::uint32_t output, const CaptureConfiguration& configuration,
           std::shared_ptr<SerialQueue> queue, Output handler)
        : connection_(displayName),
          output_(output),
          configuration_(configuration),
          queue_(std::move(queue)),
          handler_(std::move(handler)),
          converter_(configuration.width, configuration.height),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    ~Worker()
    {
        if (!x_) return;
        X11ErrorScope errors(x_);
        image_.reset();
        if (damage_) XDamageDestroy(x_, damage_);
        if (changed_) XFixesDestroyRegion(x_, changed_);
        if (area_) XFixesDestroyRegion(x_, area_);
    }

    void open();
    void run();
    void stop()
    {
        stopping_ = true;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_.get(), &one, sizeof one);
    }

private:
    void handle(const XEvent& event);
    // Follows a change of the screen's configuration; false when the output is no longer active.
    bool refreshGeometry();
    // Takes the damage collected so far; true when some of it lies on the output.
    bool damageOnOutput();
    // False when the grab was refused (the configuration changed under it).
    bool deliverFrame();
    bool mayDeliver(double now) const { return now >= nextFrame_ && *inFlight_ < queueDepth_; }

    X11Connection connection_;
    ::Display* x_ = nullptr;
    std::uint32_t output_;
    CaptureConfiguration configuration_;
    std::shared_ptr<SerialQueue> queue_;
    Output handler_;
    ffmpeg::BgraConverter converter_;
    UniqueFd wake_;
    const int queueDepth_ = std::max(1, configuration_.queueDepth);
    std::atomic<bool> stopping_ = false;
    // Frames handed to the queue and not yet taken by the handler.
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);

    int damageEventBase_ = 0;
    int randrEventBase_ = 0;
    int fixesEventBase_ = 0;
    Damage damage_ = 0;
    XserverRegion changed_ = 0;
    XserverRegion area_ = 0;
    X11OutputRect rect_;
    std::unique_ptr<X11ShmImage> image_;
    std::unique_ptr<X11CursorOverlay> cursor_;
    bool cursorDrawn_ = false;  // the last frame shows the cursor

    bool owed_ = true;  // the first frame is always sent
    bool damaged_ = false;
    bool geometryChanged_ = false;
    double nextFrame_ = 0;
};

void X11CaptureStream::Worker::open()
{
    if (!wake_) throw ScreenCaptureError("no wake-up descriptor for the capture thread");
    x_ = connection_.get();
    if (!x_) throw ScreenCaptureError("the X server cannot be reached");
    int errorBase = 0;
    int fixesMajor = 0;
    int fixesMinor = 0;
    if (!XShmQueryExtension(x_) || !XDamageQueryExtension(x_, &damageEventBase_, &errorBase) ||
        !XRRQueryExtension(x_, &randrEventBase_, &errorBase) ||
        !XFixesQueryExtension(x_, &fixesEventBase_, &errorBase) ||
        !XFixesQueryVersion(x_, &fixesMajor, &fixesMinor) || fixesMajor < kXFixesRegionsVersion) {
        throw ScreenCaptureError("the X server lacks XShm, XDamage, XFixes 2 or RandR");
    }
    X11ErrorScope errors(x_);
    std::optional<X11OutputRect> rect = displayRect(x_, output_);
    if (!rect) throw ScreenCaptureError("the display is not active");
    rect_ = *rect;
    image_ = X11ShmImage::make(x_, rect_.width, rect_.height);
    if (!image_) throw ScreenCaptureError("the X server's pixels cannot be read through shared memory");
    ::Window root = DefaultRootWindow(x_);
    XRectangle area{static_cast<short>(rect_.x), static_cast<short>(rect_.y), static_cast<unsigned short>(rect_.width),
                    static_cast<unsigned short>(rect_.height)};
    damage_ = XDamageCreate(x_, root, XDamageReportNonEmpty);
    changed_ = XFixesCreateRegion(x_, nullptr, 0);
    area_ = XFixesCreateRegion(x_, &area, 1);
    XRRSelectInput(x_, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // A RandR 1.5 monitor's change is told only by the root's ConfigureNotify.
    XSelectInput(x_, root, StructureNotifyMask);
    if (configuration_.showsCursor) {
        XFixesSelectCursorInput(x_, root, XFixesDisplayCursorNotifyMask);
        cursor_ = std::make_unique<X11CursorOverlay>(x_);
    }
    if (errors.failed() || connection_.broken()) throw ScreenCaptureError("the X server refused the capture");
}

void X11CaptureStream::Worker::handle(const XEvent& event)
{
    if (event.type == damageEventBase_ + XDamageNotify) {
        damaged_ = true;
    } else if (event.type == randrEventBase_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(const_cast<XEvent*>(&event));
        geometryChanged_ = true;
    } else if (event.type == randrEventBase_ + RRNotify ||
               (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(x_))) {
        geometryChanged_ = true;
    } else if (event.type == fixesEventBase_ + XFixesCursorNotify && cursor_) {
        cursor_->shapeChanged();
    }
}

bool X11CaptureStream::Worker::refreshGeometry()
{
    X11ErrorScope errors(x_);
    std::optional<X11OutputRect> rect = displayRect(x_, output_);
    if (!rect) return false;
    if (*rect == rect_) return true;
    if (rect->width != rect_.width || rect->height != rect_.height) {
        image_ = X11ShmImage::make(x_, rect->width, rect->height);
        if (!image_) return false;
    }
    rect_ = *rect;
    XRectangle area{static_cast<short>(rect_.x), static_cast<short>(rect_.y), static_cast<unsigned short>(rect_.width),
                    static_cast<unsigned short>(rect_.height)};
    XFixesSetRegion(x_, area_, &area, 1);
    owed_ = true;
    return true;
}

bool X11CaptureStream::Worker::damageOnOutput()
{
    XDamageSubtract(x_, damage_, None, changed_);
    XFixesIntersectRegion(x_, changed_, changed_, area_);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(x_, changed_, &count, &bounds);
    if (rects) XFree(rects);
    return count > 0;
}

bool X11CaptureStream::Worker::deliverFrame()
{
    double time = Clock::system().uptime();
    if (!image_->grab(rect_.x, rect_.y)) return false;
    cursorDrawn_ = cursor_ && cursor_->overlaps(rect_.x, rect_.y, rect_.width, rect_.height);
    if (cursorDrawn_) cursor_->draw(image_->pixels(), image_->stride(), rect_.x, rect_.y, rect_.width, rect_.height);
    std::shared_ptr<const PixelBuffer> buffer =
        converter_.convert(image_->pixels(), image_->stride(), rect_.width, rect_.height);
    if (!buffer) return true;
    ++*inFlight_;
    queue_->async([handler = handler_, inFlight = inFlight_,
                   frame = CapturedFrame{CaptureFrameStatus::complete, std::move(buffer), time}] {
        handler(frame);
        --*inFlight;
    });
    return true;
}

void X11CaptureStream::Worker::run()
{
    pthread_setname_np(pthread_self(), kThreadName);
    const double interval = std::max(0.0, configuration_.minimumFrameInterval);
    pollfd watched[2] = {{ConnectionNumber(x_), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stopping_) {
        XFlush(x_);
        double now = Clock::system().uptime();
        int timeout = -1;
        if (XPending(x_) > 0 || geometryChanged_) {
            timeout = 0;
        } else if (owed_ || damaged_) {
            // Waits out the frame interval, or polls while the output's queue is full.
            timeout = *inFlight_ < queueDepth_ ? millisecondsUntil(nextFrame_ - now) : millisecondsUntil(interval);
        } else if (cursor_) {
            // The pointer's moves raise no events: it is looked at once per frame interval.
            timeout = millisecondsUntil(std::max(interval, nextFrame_ - now));
        }
        poll(watched, 2, timeout);
        if (stopping_) break;
        std::uint64_t count = 0;
        [[maybe_unused]] auto drained = read(wake_.get(), &count, sizeof count);
        while (!connection_.broken() && XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            handle(event);
        }
        if (connection_.broken()) break;
        if (geometryChanged_) {
            geometryChanged_ = false;
            if (!refreshGeometry()) break;  // the display went away
        }
        now = Clock::system().uptime();
        if (!mayDeliver(now)) continue;
        if (cursor_ && cursor_->poll() &&
            (cursorDrawn_ || cursor_->overlaps(rect_.x, rect_.y, rect_.width, rect_.height))) {
            owed_ = true;
        }
        if (damaged_) {
            damaged_ = false;
            if (damageOnOutput()) owed_ = true;
        }
        if (!owed_) continue;
        owed_ = false;
        nextFrame_ = now + interval;
        if (!deliverFrame()) {
            // Look at the configuration again and try once more.
            geometryChanged_ = true;
            owed_ = true;
        }
        if (connection_.broken()) break;
    }
    if (connection_.broken()) {
        // Closed on this thread, which met the broken connection: Xlib still counts it as the
        // connection's reader, and a close from another thread would wait for it forever.
        image_->serverGone();
        image_.reset();
        connection_.disconnect();
        x_ = nullptr;
    }
}

X11CaptureStream::X11CaptureStream(std::string displayName, std::uint32_t output, CaptureConfiguration configuration)
    : displayName_(std::move(displayName)), output_(output), configuration_(configuration)
{
}

X11CaptureStream::~X11CaptureStream()
{
    stopCapture();
}

void X11CaptureStream::addOutput(std::shared_ptr<SerialQueue> queue, Output output)
{
    std::lock_guard lock(mutex_);
    if (queue_) throw ScreenCaptureError("the stream already has an output");
    if (!queue || !output) throw ScreenCaptureError("an output needs a queue and a handler");
    queue_ = std::move(queue);
    handler_ = std::move(output);
}

void X11CaptureStream::startCapture()
{
    std::lock_guard lock(mutex_);
    if (!queue_) throw ScreenCaptureError("the stream has no output");
    if (stopped_) throw ScreenCaptureError("the stream was stopped");
    if (worker_) return;
    auto worker = std::make_unique<Worker>(displayName_, output_, configuration_, queue_, handler_);
    worker->open();
    worker_ = std::move(worker);
    thread_ = std::thread([worker = worker_.get()] { worker->run(); });
}

void X11CaptureStream::stopCapture()
{
    std::unique_lock lock(mutex_);
    stopped_ = true;
    if (!worker_) return;
    worker_->stop();
    std::thread thread = std::move(thread_);
    std::unique_ptr<Worker> worker = std::move(worker_);
    lock.unlock();
    if (thread.joinable()) thread.join();
}

}  // namespace quarn::linux_desktop
