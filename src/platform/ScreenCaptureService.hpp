#pragma once

#include "base/SerialQueue.hpp"
#include "platform/PixelBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quarn {

// A failure of the capture service itself (no permission to record the screen, a stream the
// service refuses or cannot start). The message is for logs only.
class ScreenCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state of a display's picture when a frame is delivered. Only `complete` carries a new
// picture; the others report that nothing changed or the stream is not producing, except
// `withheld`: the picture changed while the owner held frames back (CaptureStream::holdFrames),
// so a frame was due and was not taken.
enum class CaptureFrameStatus {
    complete = 0,
    idle = 1,
    blank = 2,
    suspended = 3,
    started = 4,
    stopped = 5,
    withheld = 6,
};

struct CapturedFrame {
    std::optional<CaptureFrameStatus> status;  // none when the service did not say
    std::shared_ptr<const PixelBuffer> pixelBuffer;
    double presentationTime = 0;  // seconds of media time (the system uptime)
};

struct CaptureConfiguration {
    int width = 0;  // pixels of the delivered frames
    int height = 0;
    double minimumFrameInterval = 1.0 / 60;  // seconds: at most 60 frames per second
    int queueDepth = 5;                      // frames the service may have in flight
                                             // (the X stream also pools queueDepth + 3 buffers)
    bool showsCursor = true;
    // The pixel format is always PixelBuffer's: 4:2:0 bi-planar, video range.
};

// One stream of one display's frames.
//
// Contract: `addOutput` once, then `startCapture`; frames are then delivered by calling the
// output on the given queue, in presentation order, each frame's pixel buffer handed over by
// reference. `stopCapture` ends delivery (frames already queued may still arrive) and may be
// called from any thread, more than once, and without a start; destroying the stream stops it
// too. The service does not tell the stream's owner when a stream ends by itself (its display
// went away): frames just stop.
//
// A frame the owner cannot use yet (its consumer is behind) need not be captured at all: after
// `holdFrames` the stream takes no picture, keeps track of what changes and reports each frame
// it would have delivered as one with status `withheld` and no pixel buffer; `releaseFrames`
// ends that, and a picture that changed meanwhile is captured once, at once, as a new frame.
// `refreshFrame` asks for the whole picture as it is once more, changed or not (its consumer
// lost what it had: a dropped frame, a decoder that needs a key frame), within the frame
// interval; while held it does nothing (the release brings the picture). All three are called
// on the output's queue.
class CaptureStream {
public:
    using Output = std::function<void(const CapturedFrame& frame)>;

    virtual ~CaptureStream() = default;

    // Throws ScreenCaptureError.
    virtual void addOutput(std::shared_ptr<SerialQueue> queue, Output output) = 0;
    // Blocks until the capture runs. Throws ScreenCaptureError.
    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;

    virtual void holdFrames() = 0;
    // Ends a hold; true when the picture changed while held, so that a fresh frame follows
    // (unless the stream ends first). False without a hold.
    virtual bool releaseFrames() = 0;
    virtual void refreshFrame() = 0;
};

// The displays that can be captured and streams of them.
//
// Contract: callable from any thread but the main thread's (the calls may wait for the
// system), except the two permission calls, which are made on the main thread.
class ScreenCaptureService {
public:
    virtual ~ScreenCaptureService() = default;

    // Whether this program may record the screen now. Asks nothing of the user.
    virtual bool hasPermission() = 0;
    // Asks the system for permission to record the screen; the system may show the user its
    // prompt (once) or point to its settings. The answer comes later: a grant takes effect for
    // later captures, never for the request itself. True when permission is already granted.
    virtual bool requestPermission() = 0;

    // The identifiers of the displays that can be captured now. Throws ScreenCaptureError
    // (for example when screen recording is not permitted).
    virtual std::vector<std::uint32_t> shareableDisplays() = 0;

    // A stream of the whole display, no window excluded. Throws ScreenCaptureError when the
    // configuration cannot be captured.
    virtual std::shared_ptr<CaptureStream> makeStream(std::uint32_t displayID,
                                                      const CaptureConfiguration& configuration) = 0;
};

}  // namespace quarn
