/*
 * Carries a session from the phone's hello to live video as a chain of main-queue steps that hand
 * one shared Start record along: wake, choose the display, size it, place or mirror it, make the
 * encoder, start the capture. A plain mirror skips the virtual display and goes straight to the
 * encoder. After a wait, the record's epoch is compared with the session's, which end() raises,
 * and the start stops when they differ. The capture starts on the capture queue and reports back
 * to the main queue, where succeed() makes the session live.
 */
#include "display/DisplaySession.hpp"

#include "base/Call.hpp"
#include "display/ShownPhoneName.hpp"
#include "model/ConnectionLogLines.hpp"

#include <algorithm>

namespace quarn {

namespace {

constexpr double kAfterCreatePauseSeconds = 0.3;
constexpr double kAfterModePauseSeconds = 0.2;
constexpr double kAfterMirrorPauseSeconds = 0.3;
// A pause follows each attempt that finds no display, the last one included, so 20 attempts spend
// at least 2 s in pauses before the start fails.
constexpr int kCaptureAttempts = 20;
constexpr double kCaptureRetryPauseSeconds = 0.1;
constexpr const char* kDisplayNeverCapturable = "the capture service never saw the phone's display";
// 30 polls 0.1 s apart give the display about 3 s to wake; after that the start goes on even if it
// still sleeps.
constexpr int kWakePolls = 30;
constexpr double kWakePollPauseSeconds = 0.1;
constexpr double kAfterWakePauseSeconds = 0.3;

// Target widths of the notebook display, in points.
constexpr std::int64_t kNotebookSmallWidth = 1280;
constexpr std::int64_t kNotebookStandardWidth = 1024;
// The standard extended width lies halfway between half the phone's pixels and this.
constexpr std::int64_t kStandardWidthAnchor = 800;

// Clears the lowest bit, which rounds down to an even number: 1179 becomes 1178.
std::int64_t even(std::int64_t value)
{
    return value & ~std::int64_t{1};
}

}  // namespace

// One session start, carried from step to step.
struct DisplaySession::Start {
    DisplayHello hello;
    // The session epoch the start belongs to.
    std::uint64_t epoch = 0;
    bool mirror = false;
    // Set only together with mirror: the phone gets a virtual display, and the computer's displays
    // are mirrored onto it.
    bool notebook = false;
    DisplayId display = kNoDisplay;
    std::int64_t evenWidth = 0;
    std::int64_t evenHeight = 0;
    // Empty when no mode was selected; the capture then takes evenWidth and evenHeight.
    std::optional<PixelSize> mode;
    std::int64_t captureWidth = 0;
    std::int64_t captureHeight = 0;
    std::shared_ptr<VideoEncoder> encoder;
    PhoneDisplayWindows windows;
};

std::shared_ptr<DisplaySession> DisplaySession::make(Services services, Handlers handlers)
{
    // The session must be owned by a shared_ptr: without one weak_from_this() is empty, and the
    // delayed steps would silently do nothing.
    std::shared_ptr<DisplaySession> session(new DisplaySession(std::move(services), std::move(handlers)));
    session->watchQuality();
    return session;
}

DisplaySession::DisplaySession(Services services, Handlers handlers)
    : services_(std::move(services)),
      handlers_(std::move(handlers)),
      host_(services_.main, services_.log, services_.platform.windowServer, services_.platform.powerSources),
      quality_(std::make_shared<std::atomic<VideoQuality>>(services_.settings.videoQuality()))
{}

DisplaySession::~DisplaySession()
{
    // The observer holds a bare this, so it has to be gone before the members are.
    services_.settings.removeObserver(qualityWatch_);
    if (capture_) capture_->stop();
}

void DisplaySession::watchQuality()
{
    qualityWatch_ = services_.settings.addDidChangeObserver([this](Settings::Property property) {
        // Captures share this atomic rather than the session, so their queue can read the quality
        // without touching Settings.
        if (property == Settings::Property::videoQuality) quality_->store(services_.settings.videoQuality());
    });
}

void DisplaySession::repairDisplays()
{
    host_.repairPhysicalDisplays(std::nullopt, std::nullopt);
}

void DisplaySession::start(const DisplayHello& hello, PhoneDisplayWindows windows)
{
    auto start = std::make_shared<Start>();
    start->hello = hello;
    start->windows = std::move(windows);
    start->epoch = epoch_;
    // When the display is already awake, beginAwake runs inside this call, so the failed handler
    // may be called before start() returns.
    wakeDisplay([weak = weak_from_this(), start] {
        auto self = weak.lock();
        if (self && !self->overtaken(start)) self->beginAwake(start);
    });
}

bool DisplaySession::overtaken(const std::shared_ptr<Start>& start) const
{
    return start->epoch != epoch_;
}

void DisplaySession::pause(const std::shared_ptr<Start>& start, double seconds,
                           void (DisplaySession::*next)(const std::shared_ptr<Start>&))
{
    // The wait holds the session weakly, so a pending step does not keep it alive, and the epoch
    // is checked when the wait is over.
    services_.main.asyncAfter(seconds, [weak = weak_from_this(), start, next] {
        auto self = weak.lock();
        if (self && !self->overtaken(start)) (self.get()->*next)(start);
    });
}

void DisplaySession::beginAwake(const std::shared_ptr<Start>& start)
{
    keepDisplayAwake();
    const DisplayHello& hello = start->hello;
    lastHello_ = hello;
    start->mirror = hello.mirror.value_or(false);
    start->notebook = start->mirror && services_.settings.notebookFit();

    if (start->mirror && !start->notebook) {
        // The main display itself, scaled down into the phone's pixels (never up).
        WindowServer* windowServer = services_.platform.windowServer.get();
        start->display = windowServer ? windowServer->mainDisplay() : kNoDisplay;
        std::optional<WindowServer::DisplayMode> mode;
        if (start->display != kNoDisplay) mode = windowServer->currentMode(start->display);
        // The divisions below need a mode with positive dimensions.
        if (!mode || mode->pixelWidth <= 0 || mode->pixelHeight <= 0) {
            fail(start, Failure::unavailable, true);
            return;
        }
        // The smaller ratio makes both sides fit. A 2560 x 1600 display on a 2556 x 1179 phone
        // gives min(0.737, 0.998, 1) = 0.737, and a capture of 1886 x 1178 after rounding down to
        // even numbers.
        double scale = std::min({static_cast<double>(hello.pixelHeight) / mode->pixelHeight,
                                 static_cast<double>(hello.pixelWidth) / mode->pixelWidth, 1.0});
        // Reached with a zero or negative phone size in the hello.
        if (!(scale > 0)) {
            fail(start, Failure::unavailable, true);
            return;
        }
        start->captureWidth = even(static_cast<std::int64_t>(mode->pixelWidth * scale));
        start->captureHeight = even(static_cast<std::int64_t>(scale * mode->pixelHeight));
        startEncoder(start);
        return;
    }

    start->evenWidth = even(hello.pixelWidth);
    start->evenHeight = even(hello.pixelHeight);
    std::optional<DisplayId> display =
        host_.create(shownPhoneName(hello), start->evenWidth, start->evenHeight, start->notebook);
    if (!display) {
        if (host_.failure()) call(handlers_.displayFailed, *host_.failure());
        // The assertion stays until the next end of a session, the hello until it is forgotten.
        fail(start, Failure::unavailable, false);
        return;
    }
    start->display = *display;
    pause(start, kAfterCreatePauseSeconds, &DisplaySession::chooseSize);
}

void DisplaySession::chooseSize(const std::shared_ptr<Start>& start)
{
    // For a phone 2556 pixels wide, half is 1278. Outside notebook fit, small then aims at 1278
    // and standard at (1278 + 800) / 2 = 1039.
    const std::int64_t halfWidth = start->hello.pixelWidth / 2;
    std::int64_t target = 0;
    switch (services_.settings.displaySize()) {
    case DisplaySize::small: target = start->notebook ? kNotebookSmallWidth : halfWidth; break;
    case DisplaySize::standard:
        target = start->notebook ? kNotebookStandardWidth : (halfWidth + kStandardWidthAnchor) / 2;
        break;
    case DisplaySize::large: target = 0; break;
    }
    start->mode = host_.selectMode(start->display, target, start->evenWidth, start->evenHeight);
    pause(start, kAfterModePauseSeconds, &DisplaySession::modeChosen);
}

void DisplaySession::modeChosen(const std::shared_ptr<Start>& start)
{
    start->captureWidth = start->mode ? start->mode->width : start->evenWidth;
    start->captureHeight = start->mode ? start->mode->height : start->evenHeight;
    if (start->notebook) {
        // Notebook fit mirrors instead of placing the display beside another, and waits again
        // before the encoder starts.
        host_.mirrorPhysicalDisplays(start->display);
        pause(start, kAfterMirrorPauseSeconds, &DisplaySession::startEncoder);
        return;
    }
    host_.place(start->display, services_.settings.placement());
    host_.repairPhysicalDisplays(start->display, start->display);
    startEncoder(start);
}

void DisplaySession::startEncoder(const std::shared_ptr<Start>& start)
{
    // The encoder's handlers hold the server, which lives for the whole run; they run on the
    // encoder's output thread and only queue sends.
    VideoEncoder::Handlers output;
    output.config = [server = services_.server](Bytes config, bool isHEVC) {
        server->send(isHEVC ? WireType::configHEVC : WireType::config, std::move(config));
    };
    output.frame = [server = services_.server](Bytes frame, bool isKey) {
        Bytes payload;
        payload.reserve(frame.size() + 1);
        // The payload is one flag byte, 1 for a key frame and 0 otherwise, followed by the frame
        // unchanged.
        payload.push_back(isKey ? 1 : 0);
        payload.insert(payload.end(), frame.begin(), frame.end());
        server->sendVideo(std::move(payload), isKey);
    };
    const auto& compression = services_.platform.compression;
    start->encoder = compression ? VideoEncoder::make(*compression, start->captureWidth, start->captureHeight,
                                                      start->hello.hevc.value_or(false), kFramesPerSecond, kBitrate,
                                                      std::move(output))
                                 : nullptr;
    // Null both when the platform has no compression and when the encoder could not be made.
    if (!start->encoder) {
        fail(start, Failure::unavailable, true);
        return;
    }
    // There is no capture to feed yet; succeed() feeds the encoder again together with its
    // capture.
    feedback_->feed(start->encoder, {});
    attemptCapture(start, 0);
}

void DisplaySession::attemptCapture(const std::shared_ptr<Start>& start, int attempt)
{
    // The capture service may wait for the system: the start runs on the capture queue.
    services_.captureQueue->async([weak = weak_from_this(), start, attempt, server = services_.server,
                                   queue = services_.captureQueue, &main = services_.main, &clock = services_.clock,
                                   service = services_.platform.screenCapture, quality = quality_] {
        std::shared_ptr<ScreenCapture> capture;
        bool notFound = false;
        std::string reason;
        try {
            capture = ScreenCapture::start(
                service, start->display, static_cast<int>(start->captureWidth), static_cast<int>(start->captureHeight),
                start->encoder, [server] { return server->behind(); }, [server] { return server->wired(); },
                [quality] { return quality->load(); }, queue, clock);
        } catch (const ScreenCapture::Failure&) {
            notFound = true;
        } catch (const std::exception& error) {
            reason = error.what();
        }
        // Session state belongs to the main thread, so the outcome is handled there. If the
        // session has gone meanwhile, nobody else would stop a capture that did start.
        main.async([weak, start, attempt, capture, notFound, reason = std::move(reason)] {
            if (auto self = weak.lock()) {
                self->captureAttempted(start, attempt, capture, notFound, reason);
            } else if (capture) {
                capture->stop();
            }
        });
    });
}

void DisplaySession::captureAttempted(const std::shared_ptr<Start>& start, int attempt,
                                      std::shared_ptr<ScreenCapture> capture, bool notFound, const std::string& reason)
{
    // end() stops what capture_ holds, and this start's capture was never stored there, so it is
    // stopped here along with its encoder.
    if (overtaken(start)) {
        if (capture) capture->stop();
        start->encoder->invalidate();
        return;
    }
    if (capture) {
        succeed(start, std::move(capture));
        return;
    }
    if (notFound) {
        services_.main.asyncAfter(kCaptureRetryPauseSeconds, [weak = weak_from_this(), start, attempt] {
            auto self = weak.lock();
            if (!self || self->overtaken(start)) return;
            // Attempts count from 0, so attempt 19 is the twentieth and last.
            if (attempt + 1 >= kCaptureAttempts) {
                self->tellCaptureFailed(kDisplayNeverCapturable);
                self->fail(start, Failure::unavailable, true);
                return;
            }
            self->attemptCapture(start, attempt + 1);
        });
        return;
    }
    tellCaptureFailed(reason);
    // Only a platform whose screen recording needs the user's permission can lack it; there the
    // user is asked. Anywhere else the capture is simply not available.
    const auto& service = services_.platform.screenCapture;
    if (service && !service->hasPermission()) {
        fail(start, Failure::needsPermission, true);
        service->requestPermission();
        return;
    }
    fail(start, Failure::unavailable, true);
}

void DisplaySession::tellCaptureFailed(const std::string& reason)
{
    services_.log.note(ConnectionLogLines::captureFailed(reason));
    call(handlers_.captureFailed, reason);
}

void DisplaySession::succeed(const std::shared_ptr<Start>& start, std::shared_ptr<ScreenCapture> capture)
{
    // Has to come before the next line, which moves the capture away.
    feedback_->feed(start->encoder, capture);
    capture_ = std::move(capture);
    display_ = start->display;
    // A plain mirror shows the main display itself, so there is no placement to keep and no
    // windows to bring back.
    if (!start->mirror) {
        if (auto& windowServer = services_.platform.windowServer) {
            displaysWatch_ = windowServer->watchChanges(services_.main, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->displaysChanged();
            });
            if (std::optional<Rect> bounds = windowServer->bounds(start->display)) start->windows.bringBack(*bounds);
        }
    }
    // Called last, so that the handler finds display() and the capture already set.
    call(handlers_.live, start->display, start->mirror);
}

PhoneDisplayWindows DisplaySession::shownWindows() const
{
    WindowServer* windowServer = services_.platform.windowServer.get();
    // A plain mirror fails the comparison with the host's display, which is the virtual one, and
    // notebook fit is ruled out by mirroredOnto().
    if (!display_ || host_.display() != display_ || host_.mirroredOnto() || !windowServer) return {};
    std::optional<Rect> bounds = windowServer->bounds(*display_);
    return bounds ? PhoneDisplayWindows::on(services_.platform, *bounds) : PhoneDisplayWindows{};
}

// Drops the encoder and tells the owner; the rest of the session stays up until the owner calls
// end().
void DisplaySession::fail(const std::shared_ptr<Start>& start, Failure why, bool end)
{
    if (start->encoder) start->encoder->invalidate();
    call(handlers_.failed, why, end);
}

void DisplaySession::displaysChanged()
{
    WindowServer* windowServer = services_.platform.windowServer.get();
    if (!display_ || !windowServer) return;
    const DisplayId display = *display_;
    if (windowServer->bounds(display)) {
        // Flush against the edge it was placed beside, at the placement's offset, whatever moved.
        host_.place(display, services_.settings.placement());
        // The bounds are read again because placing counts as a success only if the display is
        // still there afterwards; otherwise the loss is reported below.
        if (windowServer->bounds(display)) return;
    }
    std::string reason = windowServer->virtualDisplayRefusal();
    if (reason.empty()) reason = "the display is no longer online";
    services_.log.note(ConnectionLogLines::virtualDisplayLost(reason));
    call(handlers_.displayLost, reason);
}

void DisplaySession::end()
{
    // A start still waiting carries the old count and stops at its next check.
    ++epoch_;
    // The watch is cancelled and display_ emptied before the host removes the display, so that
    // this removal is not reported as a loss.
    displaysWatch_.cancel();
    displayAssertion_.reset();
    display_.reset();
    if (capture_) {
        // The capture stops before the display it reads is destroyed.
        capture_->stop();
        capture_.reset();
    }
    host_.destroy();
}

void DisplaySession::replySnapshot()
{
    if (!capture_) return;
    // Requests that come while a snapshot is pending are answered by it (the capture makes one
    // at a time).
    capture_->snapshot([server = services_.server](std::optional<Bytes> jpeg) {
        if (jpeg) server->send(WireType::snapshot, std::move(*jpeg));
    });
}

void DisplaySession::wakeDisplay(std::function<void()> then)
{
    PowerManagement* power = services_.platform.powerManagement.get();
    // Without power management the display counts as awake.
    if (!power || !power->isMainDisplayAsleep()) {
        then();
        return;
    }
    // Wakes the display; the declaration is not kept.
    power->declareUserActivity(kActivityName);
    waitForWake(0, std::move(then));
}

void DisplaySession::waitForWake(int pass, std::function<void()> then)
{
    // Present whenever this runs, since wakeDisplay returns early without it.
    PowerManagement& power = *services_.platform.powerManagement;
    if (pass < kWakePolls && power.isMainDisplayAsleep()) {
        services_.main.asyncAfter(kWakePollPauseSeconds, [weak = weak_from_this(), pass, then = std::move(then)] {
            // Polling does not look at the epoch; the continuation that start() passed does so
            // when it finally runs.
            if (auto self = weak.lock()) self->waitForWake(pass + 1, then);
        });
        return;
    }
    services_.main.asyncAfter(kAfterWakePauseSeconds, std::move(then));
}

void DisplaySession::keepDisplayAwake()
{
    // One assertion serves successive starts until end() releases it, so a start that failed
    // without ending the session leaves it held for the next.
    if (displayAssertion_) return;
    if (auto& power = services_.platform.powerManagement) {
        displayAssertion_ = power->preventDisplaySleep(kAssertionName);
    }
}

}  // namespace quarn
