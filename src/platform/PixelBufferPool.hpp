#pragma once

#include "platform/PixelBuffer.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quarn {

// A fixed number of pixel buffers of one size that a producer fills over and over: a buffer
// handed out comes back when its last reference goes, on whatever thread that happens, holding
// the picture it was last given. Frames of a stream thus reuse the same memory instead of
// asking the allocator for megabytes per frame (which it keeps once they are freed).
//
// Contract: `take` and `hasFree` from any thread. Buffers may outlive the pool; they are then
// freed when their last reference goes.
class PixelBufferPool {
public:
    // `width` and `height` as PixelBuffer supports them.
    PixelBufferPool(int width, int height, std::size_t capacity);

    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A buffer no one holds, made on first need; none while `capacity` are out. Its contents
    // are what it was last filled with (unspecified for a new one).
    std::shared_ptr<PixelBuffer> take();
    bool hasFree() const;

private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> free;
        std::size_t made = 0;
    };

    int width_;
    int height_;
    std::size_t capacity_;
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

}  // namespace quarn
