#include "transport/wire/WireReader.hpp"

#include "transport/wire/Wire.hpp"

namespace quarn {

void WireReader::append(const Bytes& bytes)
{
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<WireReader::Frame> WireReader::next()
{
    for (;;) {
        const std::size_t available = buffer_.size() - start_;
        if (available < Wire::kHeaderSize) return std::nullopt;
        const std::uint8_t* header = buffer_.data() + start_;
        const std::uint32_t length = (std::uint32_t{header[1]} << 24) | (std::uint32_t{header[2]} << 16) |
                                     (std::uint32_t{header[3]} << 8) | std::uint32_t{header[4]};
        if (length > kMaxPayload) throw WireTooLarge();
        if (available < Wire::kHeaderSize + length) return std::nullopt;

        const std::optional<WireType> type = wireTypeFromRaw(header[0]);
        const auto payloadBegin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + Wire::kHeaderSize);
        std::optional<Frame> frame;
        if (type) frame = Frame{*type, Bytes(payloadBegin, payloadBegin + length)};
        start_ += Wire::kHeaderSize + length;
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        if (frame) return frame;
    }
}

}  // namespace quarn
