#pragma once

#include "base/Bytes.hpp"
#include "platform/PixelBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quarn {

enum class VideoCodec { h264, hevc };

// The stream's parameter sets as the decoder needs them before a key frame: SPS and PPS for
// H.264, VPS, SPS and PPS for HEVC, in that order, each without start code or length prefix.
struct VideoFormatDescription {
    VideoCodec codec = VideoCodec::h264;
    std::vector<Bytes> parameterSets;
};

// One encoded frame as the session emits it.
struct EncodedSample {
    // The frame's NAL units one after the other, each preceded by its length as a 4-byte
    // big-endian number; no start codes.
    Bytes data;
    bool isKey = false;
    // The stream's format at this frame; present on every sample.
    std::shared_ptr<const VideoFormatDescription> format;
};

// What a session is asked for. Real time throughout: frames come out in the order they go in
// (no reordering, no B-frames), nothing is held back (no look-ahead, no frame delay), High
// profile for H.264 and Main for HEVC, at most `fps` x 4 frames between key frames.
struct CompressionSettings {
    int width = 0;
    int height = 0;
    VideoCodec codec = VideoCodec::h264;
    int fps = 60;
    std::int64_t averageBitrate = 0;  // bits per second
};

// One running low-latency encoder.
//
// Contract: every method may be called from any thread. `encodeFrame` returns at once; the
// frame is encoded on the session's own output thread, which then calls `output` with the
// sample (never on the caller's thread). A frame that fails to encode, or that is superseded
// by a newer frame while still waiting for the encoder, produces no call at all: the session
// holds at most one waiting frame so that a slow encoder drops frames instead of building a
// queue. A forced key frame is never lost by that: the frame replacing it is forced instead.
// The session keeps the pixel buffer alive until it is done with it and never writes to it.
// After `invalidate()` further calls do nothing; a frame already being encoded may still
// produce output. Destroying the session invalidates it.
class CompressionSession {
public:
    using OutputHandler = std::function<void(EncodedSample sample)>;

    virtual ~CompressionSession() = default;

    virtual void encodeFrame(std::shared_ptr<const PixelBuffer> frame, double presentationTime, bool forceKeyFrame,
                             OutputHandler output) = 0;

    // Takes effect in the encoder from the next frame on (a change the encoder cannot make in
    // place restarts it with a key frame).
    virtual void setAverageBitrate(std::int64_t bitsPerSecond) = 0;

    virtual void invalidate() = 0;
};

// Makes compression sessions. Contract: callable from any thread; hardware encoders are tried
// first where the machine has one, software otherwise.
class CompressionService {
public:
    virtual ~CompressionService() = default;

    // A session ready to encode, or none when the codec cannot be set up with these settings.
    virtual std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) = 0;
};

}  // namespace quarn
