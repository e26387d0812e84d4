#include "transport/link/RecordReader.hpp"

#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"

namespace quarn {

void RecordReader::append(const Bytes& bytes)
{
    if (start_ > 0 && start_ >= buffer_.size() - start_) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> RecordReader::next()
{
    if (buffered() < SecureWire::kRecordHeaderSize) return std::nullopt;
    const std::uint8_t* header = buffer_.data() + start_;
    std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                           (std::uint32_t{header[2]} << 8) | header[3];
    if (static_cast<std::int64_t>(length) > limit) throw SecureWireError(SecureWireError::tooLarge);
    if (buffered() < SecureWire::kRecordHeaderSize + length) return std::nullopt;
    auto body = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + SecureWire::kRecordHeaderSize);
    Bytes record(body, body + length);
    start_ += SecureWire::kRecordHeaderSize + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return record;
}

}  // namespace quarn
