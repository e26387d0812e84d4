/*
 * Lends buffers from a shared shelf; each lent pointer's deleter puts its buffer back for a later
 * take, or frees it once the pool is gone.
 */
#include "platform/PixelBufferPool.hpp"

namespace quarn {

PixelBufferPool::PixelBufferPool(int width, int height, std::size_t capacity)
    : width_(width), height_(height), capacity_(capacity)
{}

std::shared_ptr<PixelBuffer> PixelBufferPool::take()
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(shelf_->mutex);
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        } else if (shelf_->made < capacity_ && PixelBuffer::supports(width_, height_)) {
            buffer.reset(new PixelBuffer(width_, height_));
            // Counted after construction, so a throwing allocation uses up no capacity.
            ++shelf_->made;
        } else {
            return nullptr;
        }
    }
    // The lock is released by now, because the deleter takes the same mutex and runs even if
    // creating this pointer throws.
    return std::shared_ptr<PixelBuffer>(buffer.release(), [weak = std::weak_ptr<Shelf>(shelf_)](PixelBuffer* back) {
        std::unique_ptr<PixelBuffer> owned(back);
        if (auto shelf = weak.lock()) {
            std::lock_guard lock(shelf->mutex);
            shelf->free.push_back(std::move(owned));
        }
    });
}

bool PixelBufferPool::hasFree() const
{
    // A snapshot: another thread may take the buffer first.
    std::lock_guard lock(shelf_->mutex);
    return !shelf_->free.empty() || (shelf_->made < capacity_ && PixelBuffer::supports(width_, height_));
}

}  // namespace quarn
