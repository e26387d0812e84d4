#include "base/ByteQueue.hpp"

#include <algorithm>

namespace quarn {

void ByteQueue::append(std::span<const std::uint8_t> bytes)
{
    // Taken bytes are moved out of the way only once they are the larger part, so many small
    // messages taken from one large append cost one move, not one each.
    if (start_ > 0 && start_ >= size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

Bytes ByteQueue::take(std::size_t count)
{
    count = std::min(count, size());
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    Bytes taken(first, first + static_cast<std::ptrdiff_t>(count));
    start_ += count;
    settle();
    return taken;
}

void ByteQueue::drop(std::size_t count)
{
    start_ += std::min(count, size());
    settle();
}

void ByteQueue::settle()
{
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    if (buffer_.capacity() <= kKeptCapacity || size() > kKeptCapacity) return;
    // A right-sized copy of what is left: at most kKeptCapacity bytes, and only after the
    // buffer grew past that, so the copying stays in proportion to the bytes received.
    Bytes(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), buffer_.end()).swap(buffer_);
    start_ = 0;
}

}  // namespace quarn
