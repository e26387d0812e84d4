#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace quarn::bench {

// The phone end of a video stream under measurement: decodes each H.264 access unit as it
// arrives (slice threads, no delay) and reads the FrameStamp at (left, top) of every picture,
// keeping for each number when the first picture that showed it arrived and was decoded. The
// same probe reads both the program's stream and the reference's, so neither is favoured.
//
// Contract: `take` on one thread at a time; the rest from any thread.
class StampProbe {
public:
    struct Seen {
        double arrived = 0;  // seconds of uptime: the last byte of its frame was read
        double decoded = 0;  // its picture came out of the decoder
    };

    StampProbe(int left, int top);
    ~StampProbe();
    StampProbe(const StampProbe&) = delete;
    StampProbe& operator=(const StampProbe&) = delete;

    // One access unit in Annex B (its parameter sets in front when it is a key frame), whose
    // last byte was read at `arrived`.
    void take(const std::uint8_t* data, std::size_t size, double arrived);

    // Forgets what was seen (the bytes and pictures counted too), keeping the decoder's state.
    void clear();
    // The width of the picture the stamps are drawn in, when the video is that picture scaled
    // (a HiDPI display streamed at the phone's pixels); 0: not scaled.
    void setDrawnWidth(int width) { drawnWidth_ = width; }
    std::map<int, Seen> seen() const;
    // Whether a picture showed this number.
    bool showed(int number) const;
    long long bytes() const;
    long pictures() const;
    // The number the newest picture showed, if it showed one.
    std::optional<int> latest() const;

private:
    int left_;
    int top_;
    std::atomic<int> drawnWidth_ = 0;
    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    mutable std::mutex mutex_;
    std::map<int, Seen> seen_;
    long long bytes_ = 0;
    long pictures_ = 0;
    std::optional<int> latest_;
};

}  // namespace quarn::bench
