/*
 * Holds a buffer in an anonymous private mapping for as long as the object lives.
 */
#include "base/MappedBytes.hpp"

#include <sys/mman.h>

#include <new>

namespace quarn {

// mmap rejects a zero length, so zero becomes one byte.
MappedBytes::MappedBytes(std::size_t size) : size_(size == 0 ? 1 : size)
{
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(memory);
}

MappedBytes::~MappedBytes()
{
    munmap(data_, size_);
}

}  // namespace quarn
