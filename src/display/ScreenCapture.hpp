#pragma once

#include "base/Bytes.hpp"
#include "base/Clock.hpp"
#include "base/SerialQueue.hpp"
#include "display/VideoEncoder.hpp"
#include "model/VideoQuality.hpp"
#include "platform/ScreenCaptureService.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quarn {

// One capture of one display for one phone session. Receives the display's frames on the
// capture queue, keeps the newest complete one for snapshots, holds frames back while the
// display server is behind, adapts the encoder's average bitrate once a second between a floor
// and a ceiling that follows the video quality setting and the link, and feeds the encoder.
//
// While the display server is behind, the stream itself is held (CaptureStream::holdFrames):
// it grabs nothing and reports the frames it would have delivered as withheld, which count as
// held back. When the server catches up (or a withheld frame finds it no longer behind, should
// the caught-up signal have come before this capture was wired to it), a picture that changed
// meanwhile is grabbed afresh and sent instead of the held frame; otherwise the held frame is
// sent.
//
// The two readings of the display server come in as callbacks, each callable from any thread:
// `isBehind` (asked for every complete frame) and `isWired` (the active phone came over USB).
// So does the video quality setting (`quality`), asked at the start and at every window's end.
class ScreenCapture : public std::enable_shared_from_this<ScreenCapture> {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case { displayNotFound };
        explicit Failure(Case which);
        Case which() const { return which_; }

    private:
        Case which_;
    };

    static constexpr const char* kQueueLabel = "jp.kalveno.quarn.capture";
    static constexpr const char* kThreadName = "quarn.capture";

    // Starts capturing the display at the given pixel size into `encoder`. Waits for the
    // capture service, so it runs off the main thread. Throws Failure (display not found) or
    // the service's ScreenCaptureError unchanged (also when there is no service). `queue` and
    // `mediaClock` are the capture queue and the clock of the bitrate windows.
    static std::shared_ptr<ScreenCapture> start(const std::shared_ptr<ScreenCaptureService>& service,
                                                std::uint32_t displayID, int width, int height,
                                                std::shared_ptr<VideoEncoder> encoder, std::function<bool()> isBehind,
                                                std::function<bool()> isWired, std::function<VideoQuality()> quality,
                                                std::shared_ptr<SerialQueue> queue,
                                                const Clock& mediaClock = Clock::system());

    // Ends the capture: stops the stream, forgets the held and newest frames (on the capture
    // queue) and invalidates the encoder at once. Main thread.
    void stop();

    // Sends the newest picture once the display server is no longer behind: a fresh grab when
    // the picture changed while held, else the frame held back, if any. Returns at once.
    void caughtUp();
    // The phone lost the picture it had (a frame was dropped, its decoder wants a key frame):
    // the whole picture is captured once more even when nothing on the display changes, so
    // that the key frame asked for comes. Returns at once.
    void refresh();

    // Completes on the capture queue with the snapshot payload of the newest complete frame,
    // or nothing before the first one or when encoding fails. At most one snapshot is pending:
    // a request made while one is pending is answered by that one, and its own completion is
    // never called, so a phone asking thousands of times cannot hold up the video. Any thread.
    void snapshot(std::function<void(std::optional<Bytes>)> completion);

    // The bitrate ceiling of the video quality, and for `automatic` whether the phone is wired.
    static std::int64_t maxBitrate(VideoQuality quality, const std::function<bool()>& isWired);

private:
    struct Held {
        std::shared_ptr<const PixelBuffer> buffer;
        double time = 0;
    };

    ScreenCapture(std::shared_ptr<CaptureStream> stream, std::shared_ptr<VideoEncoder> encoder,
                  std::function<bool()> isBehind, std::function<bool()> isWired, std::function<VideoQuality()> quality,
                  std::shared_ptr<SerialQueue> queue, const Clock& mediaClock);

    void didOutput(const CapturedFrame& frame);
    // Ends holding frames back: the stream is released and the held frame sent, unless a fresher
    // grab of a changed picture follows. Capture queue.
    void resumeFrames();
    void adjustBitrate();
    // The bitrate ceiling of the current quality setting and link.
    std::int64_t ceiling() const;

    std::shared_ptr<CaptureStream> stream_;
    std::shared_ptr<VideoEncoder> encoder_;
    std::function<bool()> isBehind_;
    std::function<bool()> isWired_;
    std::function<VideoQuality()> quality_;
    std::shared_ptr<SerialQueue> queue_;
    const Clock& mediaClock_;
    // Capture queue only (and the start, before the stream delivers).
    std::optional<Held> pending_;
    std::shared_ptr<const PixelBuffer> latest_;
    // A snapshot has been asked for and not yet made.
    std::atomic<bool> snapshotPending_ = false;
    std::int64_t bitrate_ = 0;
    int skipped_ = 0;
    int calmWindows_ = 0;
    double windowStartSeconds_ = 0;
};

}  // namespace quarn
