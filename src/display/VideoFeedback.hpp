#pragma once

#include <memory>
#include <mutex>

namespace quarn {

class ScreenCapture;
class VideoEncoder;

// What the phone's video stream asks of the encoder and the capture that feed it now: a key
// frame when it is congested, frames again once it has caught up. The session names them as it
// starts them (main thread); the display server asks on its own queue. Holds them weakly: a
// stream that outlives them asks nobody.
class VideoFeedback {
public:
    // From now on the stream's requests go to `encoder` and `capture` (none while it starts).
    void feed(std::weak_ptr<VideoEncoder> encoder, std::weak_ptr<ScreenCapture> capture);

    // A key frame is wanted: the encoder makes its next frame one, and the capture sends a frame
    // even while nothing on the display changes.
    void needKeyFrame() const;
    // The stream is no longer behind: the capture sends what it held back.
    void caughtUp() const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<VideoEncoder> encoder_;
    std::weak_ptr<ScreenCapture> capture_;
};

}  // namespace quarn
