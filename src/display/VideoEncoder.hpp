#pragma once

#include "base/Bytes.hpp"
#include "platform/CompressionSession.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn {

// Turns one phone session's captured frames into a low-latency H.264 or HEVC stream. Output
// comes on the compression session's own thread: before each key frame the stream's parameter
// sets as the config payload (`Handlers::config`), then every frame as length-prefixed NAL
// units with its key flag (`Handlers::frame`).
//
// Threads: `encode` on the capture queue, `requestKeyFrame` on the display server's queue,
// `setBitrate` on the capture side, `invalidate` on the main thread; the handlers are called
// only on the output thread.
class VideoEncoder : public std::enable_shared_from_this<VideoEncoder> {
public:
    // Where the output goes, on the output thread, each only when set.
    struct Handlers {
        // The parameter sets of the stream, HEVC's or H.264's.
        std::function<void(Bytes config, bool isHEVC)> config;
        std::function<void(Bytes frame, bool isKey)> frame;
    };

    // None when the size is not positive or does not fit a signed 32-bit integer, or when
    // neither HEVC (tried first when preferred) nor H.264 can be set up. HEVC that cannot be
    // set up falls back to H.264 silently; `isHEVC` tells which.
    static std::shared_ptr<VideoEncoder> make(CompressionService& service, std::int64_t width, std::int64_t height,
                                              bool preferHEVC, int fps, std::int64_t bitrate, Handlers handlers = {});
    ~VideoEncoder();

    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Returns at once; the output follows through the callbacks. Does nothing once invalidated.
    void encode(std::shared_ptr<const PixelBuffer> pixelBuffer, double time);
    void setBitrate(std::int64_t bitsPerSecond);
    // The next frame given to `encode` is forced to be a key frame.
    void requestKeyFrame();
    // Drops the session; every later call does nothing. A frame already submitted may still
    // come out.
    void invalidate();

    bool isHEVC() const { return isHEVC_; }

    // The config payload: the number of parameter sets as one byte, then each set preceded by
    // its length as 16-bit big-endian. None when the format holds more than 255 sets or a set
    // longer than 65,535 bytes: the payload cannot express those and a cut one is never sent.
    static std::optional<Bytes> parameterSets(const VideoFormatDescription& format);

private:
    VideoEncoder(std::shared_ptr<CompressionSession> session, bool isHEVC, Handlers handlers);
    void handle(EncodedSample sample);

    std::mutex sessionLock_;
    std::shared_ptr<CompressionSession> session_;  // guarded by sessionLock_
    std::atomic<bool> forceKey_{true};
    const bool isHEVC_;
    const Handlers handlers_;
    // Set when a key frame's parameter sets could not be sent: its frame and those after it
    // would not decode, so nothing goes out until a key frame whose config fits, and the next
    // frame is forced to be one. Output thread only.
    bool awaitingSendableKey_ = false;
};

}  // namespace quarn
