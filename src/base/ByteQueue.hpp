#pragma once

#include "base/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn {

// Received bytes waiting to be taken off the front, as a stream reader needs them. Taking is
// cheap (an offset moves) and the taken bytes are dropped in bulk. Memory is given back once a
// large message has been taken out: after a take, a buffer that grew past kKeptCapacity holds
// no more than the bytes still waiting, so an idle peer keeps little however much it sent before.
class ByteQueue {
public:
    static constexpr std::size_t kKeptCapacity = 64 * 1024;

    void append(std::span<const std::uint8_t> bytes);

    // Bytes waiting, and the first of them.
    std::size_t size() const { return buffer_.size() - start_; }
    const std::uint8_t* data() const { return buffer_.data() + start_; }

    // Removes the first `count` bytes (at most `size()`), returning them or not.
    Bytes take(std::size_t count);
    void drop(std::size_t count);

    // Memory held for the bytes, in bytes.
    std::size_t capacity() const { return buffer_.capacity(); }

private:
    void settle();

    Bytes buffer_;
    std::size_t start_ = 0;  // bytes at the front already taken
};

}  // namespace quarn
