#pragma once

#include "platform/PixelBuffer.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct SwsContext;

namespace quarn::ffmpeg {

// Turns 32-bit BGRA pictures (B, G, R, unused, as an X server of depth 24 lays them out on a
// little-endian machine) into PixelBuffer's 4:2:0 at BT.709 video range, scaled to the target
// size when the source differs (the picture is stretched to fill it). Each call gives a new
// buffer, since buffers are handed on by reference.
//
// At the same size the picture is converted in horizontal bands side by side, the calling
// thread taking one and threads of the converter the others: one thread alone needs half of a
// 60 Hz frame's time for a phone-sized picture. A scaled picture is converted on the calling
// thread.
//
// Contract: one thread at a time calls `convert`.
class BgraConverter {
public:
    // `targetWidth` and `targetHeight` as PixelBuffer supports them.
    BgraConverter(int targetWidth, int targetHeight);
    ~BgraConverter();

    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // None when the source size is not supported or the conversion fails.
    std::shared_ptr<PixelBuffer> convert(const std::uint8_t* bgra, std::size_t stride, int width, int height);

private:
    // Source rows [sourceTop, sourceTop + sourceRows) become target rows [targetTop, ...).
    struct Band {
        SwsContext* context = nullptr;
        int sourceTop = 0;
        int sourceRows = 0;
        int targetTop = 0;
        int targetRows = 0;
    };
    struct Job {
        const std::uint8_t* bgra = nullptr;
        std::size_t stride = 0;
        PixelBuffer* target = nullptr;
    };

    bool prepare(int width, int height);
    void freeBands();
    static bool convertBand(const Band& band, const Job& job);
    void help(std::size_t bandIndex);

    int targetWidth_;
    int targetHeight_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<Band> bands_;

    // The helpers take bands 1 and up of each job.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Job job_;
    std::uint64_t generation_ = 0;
    std::size_t bandsDone_ = 0;
    bool bandsFailed_ = false;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace quarn::ffmpeg
