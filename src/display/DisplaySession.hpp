#pragma once

#include "base/Cancellable.hpp"
#include "base/Clock.hpp"
#include "base/MainQueue.hpp"
#include "base/SerialQueue.hpp"
#include "display/PhoneDisplayWindows.hpp"
#include "display/ScreenCapture.hpp"
#include "display/VideoEncoder.hpp"
#include "display/VideoFeedback.hpp"
#include "display/VirtualDisplayHost.hpp"
#include "model/Settings.hpp"
#include "model/VideoQuality.hpp"
#include "platform/Platform.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/wire/DisplayHello.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

// The session that streams a display to the phone: its start, what it holds while live, and its
// end. A start wakes the main display and keeps it awake, takes the main display itself
// (mirroring) or makes the phone's virtual display, sets its mode and places it beside the
// user's edge (or mirrors the computer's displays onto it), starts the encoder and then the
// capture, trying again while the capture service does not see a new display yet. While live it
// keeps the phone's display placed as the desktop changes. The captures read the video quality
// setting as this session keeps it for them.
//
// A start is a chain of main-queue jobs that suspends at its waits (the display waking, fixed
// pauses, each capture attempt on the capture queue): other main jobs run in between. Every end
// counts an epoch; a start that finds the epoch changed after a wait has been overtaken (by
// another start, by the switch to phone control or the phone leaving) and stops there, so it
// never touches the session that replaced it. Main thread.
class DisplaySession : public std::enable_shared_from_this<DisplaySession> {
public:
    struct Services {
        // Compression, power management, power sources, screen capture, window server.
        Platform platform;
        MainQueue& main;
        const Clock& clock;
        Settings& settings;
        std::shared_ptr<DisplayServer> server;
        // Runs each capture start (it waits for the capture service) and then the frames.
        std::shared_ptr<SerialQueue> captureQueue;
        // Where failed starts and lost displays are written; must outlive the session.
        ConnectionLog& log;
    };

    // Why a start failed, as the phone is told.
    enum class Failure { unavailable, needsPermission };

    // What the owner hears, on the main thread, each only when set.
    struct Handlers {
        // The session is live on `display`; `mirror`: the main display itself.
        std::function<void(DisplayId display, bool mirror)> live;
        // A start failed; with `end` the session is to be taken down.
        std::function<void(Failure why, bool end)> failed;
        // A start could not make the phone's virtual display; `failed` follows.
        std::function<void(VirtualDisplayHost::Failure why)> displayFailed;
        // A start could not capture the phone's display; the capture service's reason, in
        // English. `failed` follows.
        std::function<void(const std::string& reason)> captureFailed;
        // A live session's desktop changed and the phone's display could not be kept on it; the
        // window server's reason, in English.
        std::function<void(const std::string& reason)> displayLost;
    };

    static constexpr int kFramesPerSecond = 60;
    static constexpr std::int64_t kBitrate = 12'000'000;
    static constexpr const char* kActivityName = "KALVENO Quarn";
    static constexpr const char* kAssertionName = "KALVENO Quarn: iPhone に表示中";

    static std::shared_ptr<DisplaySession> make(Services services, Handlers handlers);
    ~DisplaySession();

    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    // Starts a session for the phone of `hello`; the owner ends the previous one first. When it
    // goes live on a display of its own, `windows` (those the previous session of the same
    // phone showed) come back onto it.
    void start(const DisplayHello& hello, PhoneDisplayWindows windows = {});
    // The windows on the phone's display while live on a display of its own (not a mirror).
    PhoneDisplayWindows shownWindows() const;
    // Takes the session down: the display assertion, the capture and its encoder, the phone's
    // display. A start under way is overtaken.
    void end();
    // Sends the phone a snapshot of the newest frame, when a capture runs.
    void replySnapshot();
    // Repairs what an earlier run left on the physical displays.
    void repairDisplays();

    // Where the phone's video stream sends its requests: to this session's encoder and capture.
    // Any thread.
    const std::shared_ptr<VideoFeedback>& feedback() const { return feedback_; }

    // The display shown on the phone while live.
    std::optional<DisplayId> display() const { return display_; }
    // The hello of the latest start that found the display awake; kept over ends until forgotten.
    const std::optional<DisplayHello>& lastHello() const { return lastHello_; }
    void forgetHello() { lastHello_.reset(); }

private:
    struct Start;

    DisplaySession(Services services, Handlers handlers);
    void watchQuality();
    void beginAwake(const std::shared_ptr<Start>& start);
    void chooseSize(const std::shared_ptr<Start>& start);
    void modeChosen(const std::shared_ptr<Start>& start);
    void startEncoder(const std::shared_ptr<Start>& start);
    void attemptCapture(const std::shared_ptr<Start>& start, int attempt);
    // `reason`: why the capture did not start, when it failed for another cause than a display
    // not found (yet).
    void captureAttempted(const std::shared_ptr<Start>& start, int attempt, std::shared_ptr<ScreenCapture> capture,
                          bool notFound, const std::string& reason);
    // Logs why the capture could not start and tells the owner.
    void tellCaptureFailed(const std::string& reason);
    void succeed(const std::shared_ptr<Start>& start, std::shared_ptr<ScreenCapture> capture);
    void fail(const std::shared_ptr<Start>& start, Failure why, bool end);
    // The desktop changed during a session: the phone's display is placed again by the same
    // rule, or the owner hears that it is lost.
    void displaysChanged();
    // Runs `next` after `seconds` unless the start has been overtaken by then.
    void pause(const std::shared_ptr<Start>& start, double seconds,
               void (DisplaySession::*next)(const std::shared_ptr<Start>&));
    bool overtaken(const std::shared_ptr<Start>& start) const;
    void wakeDisplay(std::function<void()> then);
    void waitForWake(int pass, std::function<void()> then);
    void keepDisplayAwake();

    Services services_;
    Handlers handlers_;
    VirtualDisplayHost host_;
    // The video quality setting as the captures read it on their queue; kept by the main thread.
    std::shared_ptr<std::atomic<VideoQuality>> quality_;
    Settings::ObserverId qualityWatch_ = 0;
    std::optional<DisplayHello> lastHello_;
    std::unique_ptr<PowerManagement::Assertion> displayAssertion_;
    std::optional<DisplayId> display_;
    std::shared_ptr<ScreenCapture> capture_;
    const std::shared_ptr<VideoFeedback> feedback_ = std::make_shared<VideoFeedback>();
    // The window server's news of changes of the displays, while live on the phone's own display.
    Cancellable displaysWatch_;
    // Counts session ends.
    std::uint64_t epoch_ = 0;
};

}  // namespace quarn
