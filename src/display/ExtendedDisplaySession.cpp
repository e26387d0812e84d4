/*
 * Takes a phone's session from its hello to its end: it wakes the desktop's display, finds or
 * creates the display to show, starts an encoder and a capture for it, and tears all of that down
 * again. A start is a chain of steps that hand one shared `Start` along, with pauses while the
 * system settles; plain mirroring goes from `beginAwake` straight to the encoder. Steps run on the
 * main queue, except the capture start, which runs on the capture queue and reports back.
 * `endSession` raises `sessionEpoch_`, so a step that belongs to an earlier epoch drops out and a
 * newer hello overtakes an unfinished start.
 */
#include "display/ExtendedDisplay.hpp"

#include "model/PeerText.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"

#include <algorithm>

namespace quarn {

namespace {

constexpr double kAfterCreatePauseSeconds = 0.3;
constexpr double kAfterModePauseSeconds = 0.2;
constexpr double kAfterMirrorPauseSeconds = 0.3;
// With the pause below, a display the capture cannot find is given up after about two seconds of
// waiting.
constexpr int kCaptureAttempts = 20;
constexpr double kCaptureRetryPauseSeconds = 0.1;
constexpr int kWakePolls = 30;
constexpr double kWakePollPauseSeconds = 0.1;
constexpr double kAfterWakePauseSeconds = 0.3;

// Target widths of the notebook display, in points.
constexpr std::int64_t kNotebookSmallWidth = 1280;
constexpr std::int64_t kNotebookStandardWidth = 1024;
// The standard extended width lies halfway between half the phone's pixels and this.
constexpr std::int64_t kStandardWidthAnchor = 800;

// Clears the lowest bit, so odd sizes go down by one: 1179 becomes 1178, and 1 becomes 0.
std::int64_t even(std::int64_t value)
{
    return value & ~std::int64_t{1};
}

}  // namespace

// One session start, carried from step to step.
struct ExtendedDisplay::Start {
    DisplayHello hello;
    // The session epoch the start belongs to.
    std::uint64_t epoch = 0;
    bool mirror = false;
    // Set only together with `mirror`: the desktop is then mirrored onto a created display instead
    // of being captured from the main one.
    bool notebook = false;
    DisplayId display = kNoDisplay;
    // The phone's pixels rounded down to even: the size of the created display, and the capture
    // size if no mode is selected.
    std::int64_t evenWidth = 0;
    std::int64_t evenHeight = 0;
    // Empty when `selectMode` gave none; `modeChosen` then falls back to the even size.
    std::optional<PixelSize> mode;
    std::int64_t captureWidth = 0;
    std::int64_t captureHeight = 0;
    // Null until `startEncoder`, so `fail` has to test it.
    std::shared_ptr<VideoEncoder> encoder;
};

void ExtendedDisplay::begin(const DisplayHello& hello)
{
    endSession();
    auto start = std::make_shared<Start>();
    start->hello = hello;
    // Read after `endSession` has raised the epoch; read before it, this start would count as
    // overtaken at once.
    start->epoch = sessionEpoch_;
    // With the display already awake this runs at once, before `begin` returns.
    wakeDisplay([weak = weak_from_this(), start] {
        auto self = weak.lock();
        if (self && !self->overtaken(start)) self->beginAwake(start);
    });
}

bool ExtendedDisplay::overtaken(const std::shared_ptr<Start>& start) const
{
    return start->epoch != sessionEpoch_;
}

// Runs the next step after a delay, unless the object is gone or the start was overtaken
// meanwhile. Dropping out needs no cleanup here: the `endSession` that raised the epoch has also
// destroyed the created display, and the paused steps all come before the encoder exists.
void ExtendedDisplay::pause(const std::shared_ptr<Start>& start, double seconds,
                            void (ExtendedDisplay::*next)(const std::shared_ptr<Start>&))
{
    services_.main.asyncAfter(seconds, [weak = weak_from_this(), start, next] {
        auto self = weak.lock();
        if (self && !self->overtaken(start)) (self.get()->*next)(start);
    });
}

void ExtendedDisplay::beginAwake(const std::shared_ptr<Start>& start)
{
    keepDisplayAwake();
    const DisplayHello& hello = start->hello;
    lastHello_ = hello;
    start->mirror = hello.mirror.value_or(false);
    start->notebook = start->mirror && settings_.notebookFit();

    if (start->mirror && !start->notebook) {
        // The main display itself, scaled down into the phone's pixels (never up).
        WindowServer* windowServer = services_.platform.windowServer.get();
        start->display = windowServer ? windowServer->mainDisplay() : kNoDisplay;
        std::optional<WindowServer::DisplayMode> mode;
        if (start->display != kNoDisplay) mode = windowServer->currentMode(start->display);
        if (!mode || mode->pixelWidth <= 0 || mode->pixelHeight <= 0) {
            fail(start, Status::unavailable, kStatusUnavailable, true);
            return;
        }
        // The tighter side decides, which keeps the proportions. A mode of 2880x1800 on a phone of
        // 2000x900 gives min(0.5, 0.69, 1) = 0.5, so 1440x900 is captured.
        double scale = std::min({static_cast<double>(hello.pixelHeight) / mode->pixelHeight,
                                 static_cast<double>(hello.pixelWidth) / mode->pixelWidth, 1.0});
        // Zero or negative phone pixels end here, before they become a capture size.
        if (!(scale > 0)) {
            fail(start, Status::unavailable, kStatusUnavailable, true);
            return;
        }
        start->captureWidth = even(static_cast<std::int64_t>(mode->pixelWidth * scale));
        start->captureHeight = even(static_cast<std::int64_t>(scale * mode->pixelHeight));
        startEncoder(start);
        return;
    }

    start->evenWidth = even(hello.pixelWidth);
    start->evenHeight = even(hello.pixelHeight);
    std::optional<DisplayId> display = host_.create(PeerText::shown(hello.name), start->evenWidth, start->evenHeight, start->notebook);
    if (!display) {
        if (host_.failure()) call(notices_.displayFailed, *host_.failure());
        // The assertion and `lastHello` stay until the next end of a session.
        fail(start, Status::unavailable, kStatusUnavailable, false);
        return;
    }
    start->display = *display;
    pause(start, kAfterCreatePauseSeconds, &ExtendedDisplay::chooseSize);
}

// Turns the size setting into a target width for the mode. For a phone 2400 pixels wide without
// notebook fit, small asks for 1200 and standard for (1200 + 800) / 2 = 1000.
void ExtendedDisplay::chooseSize(const std::shared_ptr<Start>& start)
{
    const std::int64_t halfWidth = start->hello.pixelWidth / 2;
    std::int64_t target = 0;
    switch (settings_.displaySize()) {
    case DisplaySize::small:
        target = start->notebook ? kNotebookSmallWidth : halfWidth;
        break;
    case DisplaySize::standard:
        target = start->notebook ? kNotebookStandardWidth : (halfWidth + kStandardWidthAnchor) / 2;
        break;
    case DisplaySize::large:
        target = 0;
        break;
    }
    start->mode = host_.selectMode(start->display, target, start->evenWidth, start->evenHeight);
    pause(start, kAfterModePauseSeconds, &ExtendedDisplay::modeChosen);
}

void ExtendedDisplay::modeChosen(const std::shared_ptr<Start>& start)
{
    start->captureWidth = start->mode ? start->mode->width : start->evenWidth;
    start->captureHeight = start->mode ? start->mode->height : start->evenHeight;
    // For notebook fit the physical displays mirror the created one, which takes another pause.
    // Otherwise the created display is placed beside them and the encoder starts without waiting.
    if (start->notebook) {
        host_.mirrorPhysicalDisplays(start->display);
        pause(start, kAfterMirrorPauseSeconds, &ExtendedDisplay::startEncoder);
        return;
    }
    host_.place(start->display, settings_.placement());
    host_.repairPhysicalDisplays(start->display, start->display);
    startEncoder(start);
}

void ExtendedDisplay::startEncoder(const std::shared_ptr<Start>& start)
{
    start->encoder = services_.platform.compression
                         ? VideoEncoder::make(*services_.platform.compression, start->captureWidth, start->captureHeight,
                                              start->hello.hevc.value_or(false), kFramesPerSecond, kBitrate)
                         : nullptr;
    if (!start->encoder) {
        fail(start, Status::unavailable, kStatusUnavailable, true);
        return;
    }
    // The encoder's callbacks hold the server, which lives for the whole run; they run on the
    // encoder's output thread and only queue sends.
    VideoEncoder& encoder = *start->encoder;
    WireType configType = encoder.isHEVC() ? WireType::configHEVC : WireType::config;
    encoder.onConfig = [server = server_, configType](Bytes config) { server->send(configType, std::move(config)); };
    // The payload is one byte, 1 for a key frame and 0 for others, followed by the frame: 5 bytes
    // of key frame are sent as 6, starting with 1.
    encoder.onFrame = [server = server_](Bytes frame, bool isKey) {
        Bytes payload;
        payload.reserve(frame.size() + 1);
        payload.push_back(isKey ? 1 : 0);
        payload.insert(payload.end(), frame.begin(), frame.end());
        server->sendVideo(std::move(payload), isKey);
    };
    // Held weakly, as the server outlives the encoder. This serves requests until `succeed`
    // installs a handler that also refreshes the capture.
    server_->onNeedKeyFrame = [weak = std::weak_ptr<VideoEncoder>(start->encoder)] {
        if (auto encoder = weak.lock()) encoder->requestKeyFrame();
    };
    attemptCapture(start, 0);
}

// Starts the capture away from the main thread. The job works on copies and on references to the
// queue and clock, and leaves this object alone until the result is back on the main queue.
void ExtendedDisplay::attemptCapture(const std::shared_ptr<Start>& start, int attempt)
{
    // The capture service may wait for the system: the start runs on the capture queue.
    services_.captureQueue->async([weak = weak_from_this(), start, attempt, server = server_,
                                   queue = services_.captureQueue, &main = services_.main,
                                   &clock = services_.clock, service = services_.platform.screenCapture,
                                   quality = quality_] {
        std::shared_ptr<ScreenCapture> capture;
        bool notFound = false;
        try {
            capture = ScreenCapture::start(
                service, start->display, static_cast<int>(start->captureWidth), static_cast<int>(start->captureHeight),
                start->encoder, [server] { return server->behind(); }, [server] { return server->wired(); },
                [quality] { return quality->load(); }, queue,
                clock);
        } catch (const ScreenCapture::Failure&) {
            // Only this failure is retried. Any other exception leaves both results unset, which
            // `captureAttempted` treats as a missing permission.
            notFound = true;
        } catch (const std::exception&) {
        }
        main.async([weak, start, attempt, capture, notFound] {
            if (auto self = weak.lock()) {
                self->captureAttempted(start, attempt, capture, notFound);
            } else if (capture) {
                // With the coordinator gone nobody else would stop this capture.
                capture->stop();
            }
        });
    });
}

void ExtendedDisplay::captureAttempted(const std::shared_ptr<Start>& start, int attempt,
                                       std::shared_ptr<ScreenCapture> capture, bool notFound)
{
    // The `endSession` that overtook this start could not stop the capture, since `capture_` did
    // not hold it yet. It is stopped here, along with its encoder.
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
            // Attempts count from 0, so the check ends the start after attempt 19, the twentieth.
            if (attempt + 1 >= kCaptureAttempts) {
                self->fail(start, Status::unavailable, kStatusUnavailable, true);
                return;
            }
            self->attemptCapture(start, attempt + 1);
        });
        return;
    }
    fail(start, Status::needsPermission, kStatusNotPermitted, true);
    if (services_.platform.screenCapture) services_.platform.screenCapture->requestPermission();
}

void ExtendedDisplay::succeed(const std::shared_ptr<Start>& start, std::shared_ptr<ScreenCapture> capture)
{
    server_->onCaughtUp = [weak = std::weak_ptr<ScreenCapture>(capture)] {
        if (auto capture = weak.lock()) capture->caughtUp();
    };
    // A key frame asked for must come even while nothing on the display changes.
    server_->onNeedKeyFrame = [encoder = std::weak_ptr<VideoEncoder>(start->encoder),
                               weak = std::weak_ptr<ScreenCapture>(capture)] {
        if (auto live = encoder.lock()) live->requestKeyFrame();
        if (auto capture = weak.lock()) capture->refresh();
    };
    // From here on `endSession` finds the capture and stops it.
    capture_ = std::move(capture);
    targetDisplay_ = start->display;
    setStatus(Status::live);
    sendSettings();
    sendAddresses();
    // Mirroring, with or without notebook fit, needs neither the watch for a lost display nor the
    // placer and cursor watch.
    if (!start->mirror) {
        if (auto& windowServer = services_.platform.windowServer) {
            displaysWatch_ = windowServer->watchChanges(services_.main, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->displaysChanged();
            });
        }
        call(companions_.startPlacer, start->display);
        call(companions_.watchCursor, std::optional<DisplayId>(start->display));
    }
    call(onIconStateChange);
}

// Ends a start that cannot go on. The phone is told last, once the status is set and the session,
// if `end` asks for it, is torn down; that teardown also voids the start's remaining steps.
void ExtendedDisplay::fail(const std::shared_ptr<Start>& start, Status status, std::uint8_t statusByte, bool end)
{
    if (start->encoder) start->encoder->invalidate();
    setStatus(status);
    if (end) endSession();
    send(WireType::status, Bytes{statusByte});
}

void ExtendedDisplay::displaysChanged()
{
    WindowServer* windowServer = services_.platform.windowServer.get();
    if (!targetDisplay_ || !windowServer) return;
    const DisplayId display = *targetDisplay_;
    if (windowServer->bounds(display)) {
        // Flush against the edge it was placed beside, at the placement's offset, whatever moved.
        host_.place(display, settings_.placement());
        // Asked again after placing: only a display that has no bounds by now is treated as lost.
        if (windowServer->bounds(display)) return;
    }
    std::string reason = windowServer->virtualDisplayRefusal();
    if (reason.empty()) reason = "the display is no longer online";
    ConnectionLog::note(ConnectionLogLines::virtualDisplayLost(reason));
    call(notices_.displayLost, reason);
    setStatus(Status::unavailable);
    endSession();
    send(WireType::status, Bytes{kStatusUnavailable});
}

// Also runs when no session exists, as `begin` calls it first each time. It leaves `status_`
// alone, so callers set that themselves. The order matters: the epoch goes up first to void
// pending steps, the display watch is cancelled before the display is destroyed so that its
// removal is not reported as a loss, and the capture stops while its display still exists.
void ExtendedDisplay::endSession()
{
    ++sessionEpoch_;
    displaysWatch_.cancel();
    call(companions_.watchCursor, std::optional<DisplayId>());
    // The cursor watch has just been stopped and would no longer clear this flag.
    if (cursorOnPhone_) {
        cursorOnPhone_ = false;
        call(onIconStateChange);
    }
    displayAssertion_.reset();
    call(companions_.releaseInput);
    touchMapper_.release();
    targetDisplay_.reset();
    call(companions_.stopPlacer);
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
    host_.destroy();
}

void ExtendedDisplay::wakeDisplay(std::function<void()> then)
{
    PowerManagement* power = services_.platform.powerManagement.get();
    if (!power || !power->isMainDisplayAsleep()) {
        then();
        return;
    }
    // Wakes the display; the declaration is not kept.
    power->declareUserActivity(kActivityName);
    waitForWake(0, std::move(then));
}

// Polls up to 30 times, about three seconds, then goes on even if the display still sleeps. Relies
// on `wakeDisplay` having found power management present. `then` runs without a check here, so it
// must guard itself against a vanished object.
void ExtendedDisplay::waitForWake(int pass, std::function<void()> then)
{
    PowerManagement& power = *services_.platform.powerManagement;
    if (pass < kWakePolls && power.isMainDisplayAsleep()) {
        services_.main.asyncAfter(kWakePollPauseSeconds, [weak = weak_from_this(), pass, then = std::move(then)] {
            if (auto self = weak.lock()) self->waitForWake(pass + 1, then);
        });
        return;
    }
    services_.main.asyncAfter(kAfterWakePauseSeconds, std::move(then));
}

void ExtendedDisplay::keepDisplayAwake()
{
    // One assertion is enough; it is held until `endSession` resets it.
    if (displayAssertion_) return;
    if (auto& power = services_.platform.powerManagement) displayAssertion_ = power->preventDisplaySleep(kAssertionName);
}

}  // namespace quarn
