#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

// Zeroed memory in a mapping of its own, page-aligned, given back to the system the moment it
// goes. For large buffers made once and kept (pictures): the allocator would keep such blocks
// once they are freed, and a process that made many of them would hold on to the memory.
class MappedBytes {
public:
    // Throws std::bad_alloc when the mapping cannot be made.
    explicit MappedBytes(std::size_t size);
    ~MappedBytes();

    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace quarn
