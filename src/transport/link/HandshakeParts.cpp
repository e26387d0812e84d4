/*
 * Builds the byte strings the handshake sends and signs; join copies its parts in order, while
 * bytes only views the text, which must outlive the view.
 */
#include "transport/link/HandshakeParts.hpp"

namespace quarn::HandshakeParts {

Bytes join(std::initializer_list<std::span<const std::uint8_t>> parts)
{
    std::size_t total = 0;
    for (auto part : parts) total += part.size();
    Bytes joined;
    joined.reserve(total);
    for (auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

std::span<const std::uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quarn::HandshakeParts
