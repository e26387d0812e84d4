#include "platform/linux/X11CaptureStream.hpp"

#include "base/Clock.hpp"
#include "base/RowRanges.hpp"
#include "base/UniqueFd.hpp"
#include "platform/linux/FramePacer.hpp"
#include "platform/linux/X11ArrivalBarriers.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11CursorOverlay.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11MotionEvents.hpp"
#include "platform/linux/X11OutputGeometry.hpp"
#include "platform/linux/X11ShmImage.hpp"
#include "platform/yuv/BgraFrameConverter.hpp"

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
// Pooled buffers beyond the queue's depth: the one the encoder works on, the one waiting for
// it, and the held or newest frame the capture keeps.
constexpr std::size_t kBuffersBeyondQueue = 3;
// Bands of changed rows grabbed separately; more are joined (each grab is a round trip).
constexpr std::size_t kMaxBands = 4;
// While the cursor is over the display its position is also asked for this often, so that a
// warp into a window there (which raises no event of ours) shows.
constexpr double kPointerPollSeconds = 0.1;
// While it is elsewhere the barriers tell of a mouse bringing it over; a warp or an absolute move
// (a phone's touch) raises no event of ours, and is seen within this.
constexpr double kAwayPointerPollSeconds = 0.25;
// A pointer let through a barrier is followed for this long even while it is not over the
// display yet: its next moves bring it there.
constexpr double kArrivalSeconds = 0.5;
// A frame made only because the cursor moved comes at most this often: each costs the encoder
// a whole frame (about 2.5 ms of processor time for a phone's display at scale 1, nearly all of
// it spent on the picture that did not change), and the pipeline's cost follows the frames'
// count. At 20 frames a second a moving cursor stays fluid and the cost of following it stays
// under a tenth of a core. Frames of a changing picture are paced by FramePacer alone and carry
// the cursor with them.
constexpr double kCursorFrameSeconds = 1.0 / 20;
// Threads besides the stream's own that convert a large change (a whole HiDPI picture), never
// more than the machine has other cores.
constexpr std::size_t kConvertHelpers = 3;

std::size_t convertHelpers()
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(kConvertHelpers, cores - 1);
}
int millisecondsUntil(double seconds)
{
    return seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000));
}

}  // namespace

// Everything the stream's thread works with; made and opened on the starter's thread, then
// used only by the stream's thread until it ends (the hold state excepted, under its lock).
class X11CaptureStream::Worker {
public:
    Worker(const std::string& displayName, std::uint32_t output, const CaptureConfiguration& configuration,
           std::shared_ptr<SerialQueue> queue, Output handler)
        : connection_(displayName),
          output_(output),
          configuration_(configuration),
          queue_(std::move(queue)),
          handler_(std::move(handler)),
          converter_(configuration.width, configuration.height,
                     static_cast<std::size_t>(queueDepth_) + kBuffersBeyondQueue, convertHelpers()),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {}

    ~Worker()
    {
        if (!x_) return;
        X11ErrorScope errors(x_);
        image_.reset();
        barriers_.reset();
        if (damage_) XDamageDestroy(x_, damage_);
        if (changed_) XFixesDestroyRegion(x_, changed_);
        if (area_) XFixesDestroyRegion(x_, area_);
    }

    void open();
    void run();
    void stop()
    {
        stopping_ = true;
        wake();
    }

    void hold()
    {
        std::lock_guard lock(holdMutex_);
        held_ = true;
    }

    bool release()
    {
        bool changed = false;
        {
            std::lock_guard lock(holdMutex_);
            changed = held_ && changedWhileHeld_;
            held_ = false;
            changedWhileHeld_ = false;
        }
        wake();
        return changed;
    }

    void refresh()
    {
        refreshWanted_ = true;
        wake();
    }

private:
    void wake()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_.get(), &one, sizeof one);
    }
    bool held()
    {
        std::lock_guard lock(holdMutex_);
        return held_;
    }
    // While held: a frame that is due is reported as withheld instead (when the picture changed
    // since the last report). True when held.
    bool withhold(bool changed, double now);

    void handle(const XEvent& event);
    // Follows a change of the screen's configuration; false when the output's picture can no
    // longer be read.
    bool refreshGeometry();
    // The display is not active for now: another program's change switched it off, and the
    // window server switches it on again (or the session ends and stops the capture).
    bool absent() const { return rect_.width == 0; }
    // Takes the damage collected so far: the output's rows it touches.
    RowRanges takeDamage();
    // Reads the pointer's position; true when the cursor's picture on the output changed.
    bool lookAtPointer(double now);
    // Follows the cursor (its moves and shapes told by events) or stops following it.
    void follow(bool on);
    void selectPointerEvents(bool motion);
    // When the pointer is next asked for without an event, if ever.
    std::optional<double> pointerPoll() const;
    bool frameDue() const { return owed_ || !pending_.empty() || cursorChanged_; }
    // When the next frame may come: a picture that changes at the pacer's pace, the cursor alone
    // at its own.
    double nextFrame() const
    {
        const bool pictureChanged = owed_ || damaged_ || !pending_.empty();
        return pictureChanged ? pacer_.nextFrame() : std::max(pacer_.nextFrame(), lastFrame_ + kCursorFrameSeconds);
    }
    // A frame (or a withheld one) was made at `now`: when the next may come.
    void scheduleNext(double now)
    {
        pacer_.frameMade(now);
        lastFrame_ = now;
    }
    bool mayDeliver() const { return *inFlight_ < queueDepth_ && converter_.hasFreeBuffer(); }
    int timeout(double now);
    void step(double now);
    // False when the grab was refused (the configuration changed under it).
    bool deliverFrame(double now);

    X11Connection connection_;
    ::Display* x_ = nullptr;
    std::uint32_t output_;
    CaptureConfiguration configuration_;
    std::shared_ptr<SerialQueue> queue_;
    Output handler_;
    const int queueDepth_ = std::max(1, configuration_.queueDepth);
    FramePacer pacer_{configuration_.minimumFrameInterval};
    const double interval_ = pacer_.interval();
    BgraFrameConverter converter_;
    UniqueFd wake_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> refreshWanted_ = false;
    // Frames handed to the queue and not yet taken by the handler.
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);

    std::mutex holdMutex_;
    bool held_ = false;
    bool changedWhileHeld_ = false;

    int damageEventBase_ = 0;
    int randrEventBase_ = 0;
    int fixesEventBase_ = 0;
    std::optional<int> xiOpcode_;
    // The motion events are selected (else a move was seen and the pointer not looked at yet, or
    // the cursor is not followed).
    bool motionSelected_ = true;
    // Around the output while the cursor is shown; none where the server has no barriers (then
    // the cursor is followed everywhere).
    std::unique_ptr<X11ArrivalBarriers> barriers_;
    // The cursor's moves and shapes are followed: while it is over the output or arriving.
    bool following_ = true;
    double arrivingUntil_ = 0;
    Damage damage_ = 0;
    XserverRegion changed_ = 0;
    XserverRegion area_ = 0;
    X11OutputRect rect_;
    // The output's picture as the server has it (without the cursor), kept from grab to grab.
    std::unique_ptr<X11ShmImage> image_;
    std::unique_ptr<X11CursorOverlay> cursor_;

    bool owed_ = true;  // a whole frame: the first, and after the output changed
    bool damaged_ = false;
    bool pointerMoved_ = true;
    bool geometryChanged_ = false;
    // Rows changed and not yet grabbed.
    RowRanges pending_;
    // The rows the cursor covers in the last frame, and whether its picture changed since.
    RowRanges cursorRows_;
    bool cursorChanged_ = false;
    bool cursorOver_ = false;  // at the last look
    double nextPointerPoll_ = 0;
    double lastFrame_ = -kCursorFrameSeconds;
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
        !XFixesQueryExtension(x_, &fixesEventBase_, &errorBase) || !XFixesQueryVersion(x_, &fixesMajor, &fixesMinor) ||
        fixesMajor < kXFixesRegionsVersion) {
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
        // Without XInput 2 the pointer is looked at only after cursor changes and while over
        // the output.
        xiOpcode_ = selectMotionEvents(x_);
        if (xiOpcode_) barriers_ = X11ArrivalBarriers::make(x_);
        if (barriers_) {
            barriers_->surround(rect_.x, rect_.y, rect_.width, rect_.height);
            selectPointerEvents(true);
        }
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
        pointerMoved_ = true;
    } else if (xiOpcode_ && isMotionEvent(event, *xiOpcode_)) {
        pointerMoved_ = true;
        // Further moves tell nothing more until the pointer is looked at: a fast mouse costs a
        // wake a frame, not one a move.
        if (motionSelected_) selectPointerEvents(false);
    } else if (xiOpcode_ && barriers_ && isBarrierHit(event, *xiOpcode_)) {
        XGenericEventCookie cookie = event.xcookie;
        if (!XGetEventData(x_, &cookie)) return;
        if (barriers_->letThrough(cookie.evtype, cookie.data)) {
            arrivingUntil_ = Clock::system().uptime() + kArrivalSeconds;
            follow(true);
            pointerMoved_ = true;
        }
        XFreeEventData(x_, &cookie);
    }
}

void X11CaptureStream::Worker::selectPointerEvents(bool motion)
{
    motionSelected_ = linux_desktop::selectPointerEvents(x_, motion, barriers_ != nullptr) && motion;
}

void X11CaptureStream::Worker::follow(bool on)
{
    // Without barriers nothing would tell of the cursor's arrival.
    if (!barriers_) on = true;
    if (on == following_) return;
    following_ = on;
    XFixesSelectCursorInput(x_, DefaultRootWindow(x_), on ? XFixesDisplayCursorNotifyMask : 0);
    // Shapes were not told meanwhile.
    if (on) cursor_->shapeChanged();
    if (on != motionSelected_) selectPointerEvents(on);
}

std::optional<double> X11CaptureStream::Worker::pointerPoll() const
{
    if (!cursor_ || (following_ && !cursorOver_)) return std::nullopt;
    return nextPointerPoll_;
}

bool X11CaptureStream::Worker::refreshGeometry()
{
    X11ErrorScope errors(x_);
    std::optional<X11OutputRect> rect = displayRect(x_, output_);
    if (!rect) {
        // No frames until it shows again, then a whole one.
        rect_ = {};
        return true;
    }
    if (*rect == rect_) return true;
    if (rect->width != rect_.width || rect->height != rect_.height) {
        image_ = X11ShmImage::make(x_, rect->width, rect->height);
        if (!image_) return false;
    }
    rect_ = *rect;
    XRectangle area{static_cast<short>(rect_.x), static_cast<short>(rect_.y), static_cast<unsigned short>(rect_.width),
                    static_cast<unsigned short>(rect_.height)};
    XFixesSetRegion(x_, area_, &area, 1);
    if (barriers_) barriers_->surround(rect_.x, rect_.y, rect_.width, rect_.height);
    owed_ = true;
    pending_.clear();
    cursorRows_.clear();
    pointerMoved_ = true;
    return true;
}

RowRanges X11CaptureStream::Worker::takeDamage()
{
    XDamageSubtract(x_, damage_, None, changed_);
    XFixesIntersectRegion(x_, changed_, changed_, area_);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(x_, changed_, &count, &bounds);
    RowRanges rows;
    for (int i = 0; i < count; ++i) rows.add(rects[i].y - rect_.y, rects[i].y + rects[i].height - rect_.y);
    if (rects) XFree(rects);
    return rows.clippedTo(rect_.height);
}

bool X11CaptureStream::Worker::lookAtPointer(double now)
{
    pointerMoved_ = false;
    if (!cursor_) return false;
    // Selected again before the pointer is read, so that no later move goes untold.
    if (xiOpcode_ && following_ && !motionSelected_) selectPointerEvents(true);
    bool moved = cursor_->poll();
    cursorOver_ = !cursor_->rowsOn(rect_.x, rect_.y, rect_.width, rect_.height).empty();
    follow(cursorOver_ || now < arrivingUntil_);
    nextPointerPoll_ = now + (following_ ? kPointerPollSeconds : kAwayPointerPollSeconds);
    if (!moved) return false;
    bool changed = cursorOver_ || !cursorRows_.empty();
    cursorChanged_ = cursorChanged_ || changed;
    return changed;
}

bool X11CaptureStream::Worker::withhold(bool changed, double now)
{
    std::lock_guard lock(holdMutex_);
    if (!held_) return false;
    if (changed) {
        changedWhileHeld_ = true;
        scheduleNext(now);
        queue_->async([handler = handler_, frame = CapturedFrame{CaptureFrameStatus::withheld, nullptr, now}] {
            handler(frame);
        });
    }
    return true;
}

int X11CaptureStream::Worker::timeout(double now)
{
    if (XPending(x_) > 0 || geometryChanged_) return 0;
    if (absent()) return -1;  // until the server tells of a change
    bool collect = damaged_ || pointerMoved_;
    bool deliver = frameDue() && !held();
    if (deliver && !collect && !mayDeliver()) {
        // The output's queue or the pool is full: look again after a frame interval.
        return millisecondsUntil(interval_);
    }
    if (collect || deliver) return millisecondsUntil(nextFrame() - now);
    if (std::optional<double> poll = pointerPoll()) return millisecondsUntil(std::max(nextFrame(), *poll) - now);
    return -1;  // nothing changes: sleep until the server tells of a change
}

void X11CaptureStream::Worker::step(double now)
{
    if (absent() || now < nextFrame()) return;
    if (std::optional<double> poll = pointerPoll(); poll && now >= *poll) pointerMoved_ = true;
    bool changed = false;
    if (damaged_) {
        damaged_ = false;
        RowRanges rows = takeDamage();
        changed = !rows.empty();
        pending_.add(rows);
    }
    if (pointerMoved_) changed = lookAtPointer(now) || changed;
    if (!frameDue() || withhold(changed, now) || !mayDeliver()) return;
    if (!deliverFrame(now)) {
        // Look at the configuration again and try once more.
        geometryChanged_ = true;
        owed_ = true;
    }
}

bool X11CaptureStream::Worker::deliverFrame(double now)
{
    double time = Clock::system().uptime();
    RowRanges grabbed = owed_ ? RowRanges::all(rect_.height) : pending_;
    grabbed.limitTo(kMaxBands);
    for (const RowRanges::Span& band : grabbed.spans()) {
        if (!image_->grabRows(rect_.x, rect_.y, band.begin, band.rows())) return false;
    }
    RowRanges cursorRows = cursor_ ? cursor_->rowsOn(rect_.x, rect_.y, rect_.width, rect_.height) : RowRanges();
    RowRanges changed = grabbed;
    changed.add(cursorRows_);
    changed.add(cursorRows);
    std::uint8_t* pixels = image_->pixels();
    if (!cursorRows.empty()) cursor_->draw(pixels, image_->stride(), rect_.x, rect_.y, rect_.width, rect_.height);
    std::shared_ptr<const PixelBuffer> buffer =
        converter_.convert(pixels, image_->stride(), rect_.width, rect_.height, changed);
    if (!cursorRows.empty()) cursor_->restore(pixels, image_->stride());
    if (!buffer) return true;
    owed_ = false;
    pending_.clear();
    cursorRows_ = cursorRows;
    cursorChanged_ = false;
    scheduleNext(now);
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
    pollfd watched[2] = {{ConnectionNumber(x_), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stopping_) {
        XFlush(x_);
        poll(watched, 2, timeout(Clock::system().uptime()));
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
            if (!refreshGeometry()) break;  // its picture cannot be read
        }
        if (refreshWanted_.exchange(false)) owed_ = true;
        step(Clock::system().uptime());
        if (connection_.broken()) break;
    }
    if (connection_.broken()) {
        // Closed on this thread, which met the broken connection: Xlib still counts it as the
        // connection's reader, and a close from another thread would wait for it forever.
        image_->serverGone();
        image_.reset();
        if (barriers_) barriers_->serverGone();
        barriers_.reset();
        connection_.disconnect();
        x_ = nullptr;
    }
}

X11CaptureStream::X11CaptureStream(std::string displayName, std::uint32_t output, CaptureConfiguration configuration)
    : displayName_(std::move(displayName)), output_(output), configuration_(configuration)
{}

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

void X11CaptureStream::holdFrames()
{
    std::lock_guard lock(mutex_);
    if (worker_) worker_->hold();
}

bool X11CaptureStream::releaseFrames()
{
    std::lock_guard lock(mutex_);
    return worker_ && worker_->release();
}

void X11CaptureStream::refreshFrame()
{
    std::lock_guard lock(mutex_);
    if (worker_) worker_->refresh();
}

}  // namespace quarn::linux_desktop
